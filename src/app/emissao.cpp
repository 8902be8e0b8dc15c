#include "app/emissao.h"

#include "app/assinatura_assincrona.h"
#include "app/campos.h"
#include "app/etapa.h"
#include "app/impressao_assincrona.h"
#include "app/receitas_emitidas.h"
#include "app/salvar_assinado.h"
#include "app/sugestao_pdf.h"
#include "app/textos.h"
#include "arquivo/arquivo.h"
#include "document/avisos.h"
#include "document/modelo.h"
#include "document/pagina.h"
#include "document/sequencia.h"
#include "document/textos.h"
#include "historico/textos.h"
#include "output/raster.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStringList>
#include <QWidget>

#ifdef _WIN32
#include "output/trabalhos.h"

#include <filesystem>
#endif

namespace medifolha {

Emissao::Emissao(Janela janela, Interacao& interacao, ReceitasEmitidas& receitas,
                 std::shared_ptr<saida::ServicoImpressao> impressao, armazenamento::Mapa& config,
                 Guarda guarda, QObject* pai)
    : QObject(pai), janela_(std::move(janela)), interacao_(interacao), receitas_(receitas),
      config_(config), guarda_(std::move(guarda)) {
    envio_ = new ImpressaoAssincrona(std::move(impressao), this);
    envio_->segurar_fechamento(janela_.principal, [this](const QString& texto) {
        interacao_.mensagem(janela_.principal, Interacao::Tipo::Aviso, textos::titulo_aviso, texto);
    });
    assinatura_ = new AssinaturaAssincrona(this);
    // A token that stops answering does not hold the window for good.
    assinatura_->segurar_fechamento(janela_.principal, ESPERA_ASSINATURA);
}

Emissao::~Emissao() = default;

bool Emissao::imprimindo() const {
    return envio_->pendentes() > 0;
}

bool Emissao::esquecer_nota() {
    if (nota_numero_.isEmpty())
        return false;
    nota_numero_.clear();
    return true;
}

// ---- the page, from the form or from the history ----

std::optional<Emissao::PosseNumero> Emissao::preparar(bool confirmar) {
    if (assinando_ || !janela_.validar() || !confirmar_cortes())
        return std::nullopt;
    std::optional<PosseNumero> posse = reservar_numero();
    if (posse && confirmar && !confirmar_numero(janela_.conteudo()))
        return std::nullopt;
    return posse;
}

std::optional<Emissao::Pagina> Emissao::compor() {
    if (!janela_.esperar_imagens())
        return std::nullopt;
    Pagina pagina{janela_.conteudo(), {}, nullptr, nullptr};
    documento::fixar_imagens(pagina.conteudo);
    return pagina;
}

QString Emissao::pedir_arquivo(QWidget* pai, const documento::ConteudoPagina& conteudo) {
    return interacao_.arquivo_para_salvar(
        pai, textos::filtro_pdf, textos::sufixo_pdf,
        sugerir_arquivo_pdf(QString::fromStdString(config_.valor(armazenamento::PASTA_PDF)),
                            titulo_do_arquivo(conteudo), QString::fromStdString(conteudo.numero),
                            QString::fromStdString(conteudo.paciente)));
}

void Emissao::registrar(QWidget* pai, const Pagina& pagina, const historico::Evento& evento) {
    if (pagina.receita)
        receitas_.registrar_evento(pai, pagina.origem, *pagina.receita, evento);
    else
        receitas_.registrar(pai, pagina.conteudo, pagina.falha_logo, evento);
}

// ---- saving ----

void Emissao::salvar_pdf() {
    std::optional<PosseNumero> posse = preparar(true);
    if (!posse)
        return;
    const documento::ConteudoPagina sugerido = janela_.conteudo();
    const QString caminho = pedir_arquivo(janela_.principal, sugerido);
    if (caminho.isEmpty())
        return;
    std::optional<Pagina> pagina = compor();
    if (!pagina)
        return;
    etapa_em(textos::pdf_nao_salvo, [&] {
        documento::construir_pdf(caminho.toStdString(), pagina->conteudo,
                                 documento::Gravacao::Duravel, &pagina->falha_logo);
    });
    posse->emitida();
    janela_.lembrar_pasta(caminho, false);
    // The PDF is issued from here on: it enters the history (or the journal) before anything
    // is said, whatever happens to the saved values.
    std::optional<FalhaVisivel> esquecido;
    try {
        etapa([&](const QString& m) { return textos::dados_nao_lembrados.arg(caminho, m); },
              [&] { janela_.lembrar_formulario(); });
    } catch (const FalhaVisivel& f) {
        esquecido = f;
        relatar_falha("salvar_pdf_dialogo", f.what());
    }
    registrar(
        janela_.principal, *pagina,
        {historico::Evento::Tipo::Salvo, QFileInfo(caminho).absoluteFilePath().toStdString(), {}});
    if (esquecido)
        interacao_.mensagem(janela_.principal, Interacao::Tipo::Erro, textos::titulo_erro,
                            QString::fromUtf8(esquecido->what()));
    else
        interacao_.mensagem(janela_.principal, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                            textos::pdf_salvo);
}

void Emissao::salvar_pdf(const historico::Receita& receita, const historico::Historico* origem) {
    QWidget* pai = janela_.do_historico();
    const QString caminho = pedir_arquivo(pai, receita.conteudo);
    if (caminho.isEmpty())
        return;
    // The stored values and images: the page as it was issued, whatever the settings say now.
    const Pagina pagina{receita.conteudo, {}, &receita, origem};
    etapa_em(textos::pdf_nao_salvo, [&] {
        documento::construir_pdf(caminho.toStdString(), pagina.conteudo,
                                 documento::Gravacao::Duravel);
    });
    janela_.lembrar_pasta(caminho, true);
    registrar(
        pai, pagina,
        {historico::Evento::Tipo::Salvo, QFileInfo(caminho).absoluteFilePath().toStdString(), {}});
    interacao_.mensagem(pai, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                        textos::pdf_salvo);
}

// ---- printing ----

void Emissao::imprimir() {
    if (assinando_ || !janela_.validar() || !confirmar_cortes())
        return;
    const QString impressora = janela_.impressora();
    if (impressora.isEmpty()) {
        interacao_.mensagem(janela_.principal, Interacao::Tipo::Aviso, textos::titulo_aviso,
                            textos::sem_impressora);
        return;
    }
    std::optional<PosseNumero> posse = reservar_numero();
    if (!posse)
        return;
    if (!confirmar_numero(janela_.conteudo()))
        return;
    etapa_em(textos::impressao_sem_dados, [&] { janela_.lembrar_formulario(); });
    std::optional<Pagina> pagina = compor();
    if (!pagina)
        return;
    // Held while the job is on its way: given back only when the service refused it.
    enviar(
        std::move(*pagina), impressora, posse->passar(), [this] { return janela_.principal; },
        "imprimir_direto");
}

void Emissao::reimprimir(const historico::Receita& receita, const historico::Historico* origem) {
    const QString impressora = janela_.impressora();
    if (impressora.isEmpty()) {
        interacao_.mensagem(janela_.do_historico(), Interacao::Tipo::Aviso, textos::titulo_aviso,
                            textos::sem_impressora);
        return;
    }
    // A job still on its way holds the job's file.
    if (assinando_ || imprimindo()) {
        QApplication::beep();
        return;
    }
    // The stored values and images: the same bytes as the page issued.
    enviar({receita.conteudo, {}, &receita, origem}, impressora, std::nullopt, janela_.do_historico,
           "reimprimir_receita");
}

void Emissao::enviar(Pagina pagina, const QString& impressora, std::optional<std::string> numero,
                     std::function<QWidget*()> pai, const char* acao) {
    saida::Trabalho trabalho;
    try {
        etapa_em(textos::impressao_sem_pagina,
                 [&] { trabalho = gravar_trabalho(pagina.conteudo, &pagina.falha_logo); });
    } catch (...) {
        soltar_numero(numero, false);
        throw;
    }
    // A page of the history is read again from the history window's copy: the answer may come
    // after that window is gone.
    std::optional<historico::Receita> receita;
    if (pagina.receita)
        receita = *pagina.receita;
    // The service may take its time: the window goes on while the job is handed over (drawn
    // for the spooler on the print worker), and the print command waits for the answer so the
    // job file is not rebuilt under the service.
    enviar_paginas(
        std::move(trabalho), impressora.toStdString(),
        [this, pagina = std::move(pagina), receita = std::move(receita), impressora, numero, pai,
         acao](const saida::ResultadoEnvio& r) mutable {
            emit estado_mudou();
            soltar_numero(numero, r.aceito);
            if (receita)
                pagina.receita = &*receita;
            guarda_(acao, [&] {
                if (r.aceito) {
                    registrar(pai(), pagina,
                              {historico::Evento::Tipo::Impresso, impressora.toStdString(), {}});
                    interacao_.mensagem(pai(), Interacao::Tipo::Informacao,
                                        textos::titulo_impressao,
                                        textos::enviado_para.arg(impressora));
                } else
                    interacao_.mensagem(
                        pai(), Interacao::Tipo::Erro, textos::titulo_erro,
                        textos::erro_impressao.arg(QString::fromStdString(r.descricao)));
            });
        });
    // Only a job really on its way holds the command; one whose thread could not start has its
    // answer (the failure) queued already.
    emit estado_mudou();
}

saida::Trabalho Emissao::gravar_trabalho(const documento::ConteudoPagina& conteudo,
                                         std::string* falha_logo) {
    saida::Trabalho trabalho;
    trabalho.pdf = documento::compor_pagina(conteudo, falha_logo);
    trabalho.nome = saida::nome_do_trabalho(
        documento::tipo_de_documento(conteudo.tipo_receita).nome_trabalho, conteudo.numero);
    trabalho.via = armazenamento::ligado(config_.valor(armazenamento::IMPRIMIR_PROGRAMA_PDF))
                       ? saida::Via::ProgramaPdf
                       : saida::Via::Spooler;
    const auto nao_gravado = [](const QString& pasta, const char* motivo) {
        const std::string_view modelo = documento::textos::erro_gravar;
        return std::runtime_error(
            QString::fromUtf8(modelo.data(), static_cast<qsizetype>(modelo.size()))
                .arg(QDir::toNativeSeparators(pasta), QString::fromUtf8(motivo))
                .toStdString());
    };
#ifdef _WIN32
    // Drawn by this program for the spooler: no file is needed.
    if (trabalho.via == saida::Via::Spooler)
        return trabalho;
    // The shell answers once the PDF program has started, which may open the file seconds
    // later: each job goes to a file of its own, so the next print cannot take its place.
    const std::filesystem::path pasta(QDir::currentPath().toStdWString());
    saida::remover_trabalhos_antigos(pasta);
    try {
        trabalho.arquivo =
            QString::fromStdWString(saida::gravar_trabalho(pasta, trabalho.pdf).wstring())
                .toStdString();
    } catch (const saida::ErroTrabalho& e) {
        throw nao_gravado(QDir::currentPath(), e.what());
    }
#else
    // A folder removed under the program has no absolute path to give.
    if (!arquivo::pasta_de_trabalho_existe())
        throw std::runtime_error(arquivo::pasta_de_trabalho_sumiu().toStdString());
    const QString temp = QFileInfo(QString::fromLatin1(PRINT_FILE)).absoluteFilePath();
    try {
        arquivo::gravar(temp, QByteArrayView(trabalho.pdf.data(), std::ssize(trabalho.pdf)),
                        arquivo::Tipo::Trabalho, arquivo::Espera::Rapida);
    } catch (const arquivo::ErroGravacao& e) {
        throw nao_gravado(temp, e.what());
    }
    trabalho.arquivo = temp.toStdString();
#endif
    return trabalho;
}

void Emissao::enviar_paginas(saida::Trabalho trabalho, const std::string& impressora,
                             std::function<void(const saida::ResultadoEnvio&)> pronto) {
    const bool pelo_programa = trabalho.via == saida::Via::ProgramaPdf;
    // Kept for a second try straight to the spooler; the bytes are the same.
    auto de_novo = std::make_shared<saida::Trabalho>(trabalho);
    envio_->enviar(
        std::move(trabalho), impressora,
        [this, impressora, pronto, pelo_programa, de_novo](const saida::ResultadoEnvio& r) {
            if (r.aceito || !pelo_programa || !r.sem_programa_pdf) {
                pronto(r);
                return;
            }
            emit estado_mudou();
            guarda_("enviar_paginas", [&] {
                // The box says why, and offers the other way; "Não" leaves it at that.
                if (!interacao_.perguntar(
                        janela_.do_historico(), textos::titulo_erro,
                        textos::sem_programa_pdf.arg(QString::fromStdString(r.descricao))))
                    return;
                de_novo->via = saida::Via::Spooler;
                envio_->enviar(std::move(*de_novo), impressora, pronto);
                emit estado_mudou();
            });
        });
}

// ---- the number ----

namespace {

// What a command holds: a number of its sequence, so that an atestado's 5 and a
// prescription's 5 held at once are two. A sequence's name has no line feed.
std::string posse_de(const std::string& sequencia, const std::string& numero) {
    return sequencia.empty() ? numero : sequencia + '\n' + numero;
}

std::pair<std::string, std::string> da_posse(const std::string& posse) {
    const auto fim = posse.find('\n');
    if (fim == std::string::npos)
        return {{}, posse};
    return {posse.substr(0, fim), posse.substr(fim + 1)};
}

} // namespace

Emissao::PosseNumero::PosseNumero(Emissao* emissao, std::optional<std::string> numero)
    : emissao_(emissao), numero_(std::move(numero)) {
    if (numero_)
        ++emissao_->numeros_segurados_[*numero_];
}

Emissao::PosseNumero::PosseNumero(PosseNumero&& outra) noexcept
    : emissao_(outra.emissao_), numero_(outra.passar()) {}

Emissao::PosseNumero::~PosseNumero() {
    emissao_->soltar_numero(numero_, false);
}

void Emissao::PosseNumero::emitida() {
    emissao_->soltar_numero(passar(), true);
}

void Emissao::soltar_numero(const std::optional<std::string>& numero, bool emitida) {
    if (!numero)
        return;
    if (emitida)
        numeros_emitidos_.insert(*numero);
    const auto i = numeros_segurados_.find(*numero);
    if (i == numeros_segurados_.end() || --i->second > 0)
        return;
    numeros_segurados_.erase(i);
    // A page that went out (recorded, or waiting in the journal) keeps its number taken.
    if (!numeros_emitidos_.count(*numero)) {
        const auto [sequencia, so_numero] = da_posse(*numero);
        receitas_.liberar_numero_local(so_numero, sequencia);
    }
}

std::optional<Emissao::PosseNumero> Emissao::reservar_numero() {
    const documento::ConteudoPagina conteudo = janela_.conteudo();
    const bool servidor = receitas_.servidor_em_uso();
    std::optional<std::string> numero;
    if (servidor) {
        // The one wait on the server a command may have (bounded by its deadline): the command
        // row says so meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        janela_.esperando_servidor(true);
        const auto restaurar = qScopeGuard([this] {
            janela_.esperando_servidor(false);
            QGuiApplication::restoreOverrideCursor();
        });
        numero = receitas_.reservar_numero(conteudo);
    }
    const bool pelo_servidor = servidor && numero;
    bool do_bloco = false;
    // The server away, or not answering now (right after start nobody knows yet): a number it
    // keeps for this computer, so that no other room prints it; past the last one (or with the
    // block out of reach), the person decides. Never a local number in silence.
    if (receitas_.numera_pelo_servidor() && (receitas_.fora_do_ar() || !pelo_servidor) &&
        !conteudo.numero.empty()) {
        const ReceitasEmitidas::NumeroDoBloco b = receitas_.numero_do_bloco(conteudo);
        if (b.numero) {
            numero = b.numero;
            do_bloco = true;
        } else if (!interacao_.perguntar(
                       janela_.principal, textos::titulo_numero_usado,
                       (documento::sequencia_de_numeros(conteudo.tipo_receita).empty()
                            ? textos::bloco_esgotado
                            : textos::sem_bloco)
                           .arg(QString::fromStdString(conteudo.numero)))) {
            return std::nullopt;
        }
    }
    std::optional<std::string> local;
    if (!pelo_servidor && !do_bloco) {
        numero = receitas_.reservar_numero_local(conteudo, conteudo.numero == numero_proposto_);
        if (numero && !numero->empty())
            local = posse_de(documento::sequencia_de_numeros(conteudo.tipo_receita), *numero);
    }
    PosseNumero posse(this, local);
    nota_numero_.clear();
    if (numero && *numero != conteudo.numero) {
        if (!conteudo.numero.empty())
            nota_numero_ =
                (do_bloco        ? textos::numero_do_bloco
                 : pelo_servidor ? textos::numero_trocado
                                 : textos::numero_trocado_janela)
                    .arg(QString::fromStdString(conteudo.numero), QString::fromStdString(*numero));
        numero_proposto_ = *numero;
        janela_.por_numero(*numero);
    }
    janela_.linha_mudou();
    return posse;
}

bool Emissao::confirmar_numero(const documento::ConteudoPagina& conteudo) {
    if (conteudo.numero.empty())
        return true;
    historico::Historico* h = receitas_.banco_sem_aviso();
    if (!h)
        return true;
    std::optional<historico::Resumo> outra;
    try {
        outra = h->numero_de_outra(conteudo);
    } catch (const std::exception& e) {
        // Recording will say what is wrong with the history; the page is not held up by it.
        receitas_.falhou(e);
        relatar_falha("numero_usado", e.what());
    }
    if (!outra)
        return true;
    return interacao_.perguntar(
        janela_.principal, textos::titulo_numero_usado,
        textos::emitir_numero_usado.arg(historico::descrever_numero_usado(*outra)));
}

bool Emissao::confirmar_cortes() {
    const std::vector<std::string> cortes = documento::campos_cortados(janela_.conteudo());
    if (cortes.empty())
        return true;
    QStringList frases;
    for (const std::string& frase : cortes)
        frases << QString::fromStdString(frase);
    return interacao_.perguntar(janela_.principal, textos::titulo_folha_cortada,
                                textos::emitir_cortado.arg(frases.join(QLatin1Char(' '))));
}

} // namespace medifolha
