#include "app/receitas_emitidas.h"

#include "app/banco_compartilhado.h"
#include "app/consultas_historico.h"
#include "app/textos.h"
#include "document/sequencia.h"
#include "historico/arquivo_banco.h"
#include "historico/envio.h"
#include "historico/gravacao.h"
#include "historico/textos.h"

#include <QFileInfo>
#include <QStringList>

#include <iostream>
#include <utility>

namespace medifolha {

namespace {
// Every call of the window's own on the local history waits at most this for another
// program's lock; a page that cannot be recorded in that time waits in the journal.
constexpr int ESPERA_JANELA_MS = 1000;
} // namespace

ReceitasEmitidas::ReceitasEmitidas(Interacao& interacao, QString caminho)
    : interacao_(interacao), caminho_(std::move(caminho)),
      diario_(QFileInfo(caminho_).absoluteFilePath()),
      consultas_(std::make_unique<ConsultasHistorico>()) {
    aguardando_ = diario_.quantas();
    // Copies of the history cut short in an earlier run, beside it.
    historico::remover_copias_abandonadas(QFileInfo(caminho_).absolutePath());
    // And journal entries whose writing was cut short: each holds a patient's page.
    diario_.remover_temporarios_abandonados();
    // What waits from an earlier run is recorded now.
    gravacao_ =
        std::make_unique<historico::GravacaoEmSegundoPlano>(QFileInfo(caminho_).absoluteFilePath());
    connect(gravacao_.get(), &historico::GravacaoEmSegundoPlano::estado, this,
            [this](int restantes, const QString& erro) { ao_gravacao(restantes, erro); });
    connect(consultas_.get(), &ConsultasHistorico::falhou, this,
            [this](std::exception_ptr e) { ao_falhar_consulta(e); });
}

bool ReceitasEmitidas::consultas_no_servidor() const {
    return servidor_em_uso() && !falta_senha_;
}

void ReceitasEmitidas::atualizar_consultas() {
    const bool no_servidor = consultas_no_servidor();
    consultas_->usar(no_servidor ? servidor_ : std::nullopt, senha_,
                     QFileInfo(caminho_).absoluteFilePath(),
                     no_servidor ? espera_ms_ : historico::ESPERA_PADRAO_MS);
}

void ReceitasEmitidas::ao_falhar_consulta(std::exception_ptr erro) {
    try {
        std::rethrow_exception(erro);
    } catch (const historico::ErroForaDoAr& e) {
        std::cerr << e.what() << std::endl;
        marcar_fora_do_ar(true);
    } catch (const historico::ErroVersao& e) {
        std::cerr << e.what() << std::endl;
        if (consultas_->no_servidor() && !indisponivel_) {
            indisponivel_ = QString::fromUtf8(e.what());
            emit linha_mudou();
            emit banco_mudou();
            atualizar_consultas();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        if (!consultas_->no_servidor())
            return;
        // A password nobody gave: asked where the person asks for the history.
        const historico::Conexao c = historico::classificar_texto(QString::fromUtf8(e.what()));
        if (c == historico::Conexao::SemSenha || c == historico::Conexao::SenhaErrada) {
            falta_senha_ = true;
            atualizar_consultas();
            emit senha_necessaria();
        }
    }
}

ReceitasEmitidas::~ReceitasEmitidas() {
    // A call stuck on a server that stopped answering is cut, so that closing never waits.
    if (remoto_)
        remoto_->interromper();
    envio_.reset();
}

void ReceitasEmitidas::avisar(QWidget* pai, const QString& texto) {
    std::cerr << texto.toStdString() << std::endl;
    interacao_.mensagem(pai, Interacao::Tipo::Aviso, textos::titulo_aviso, texto);
}

void ReceitasEmitidas::usar_servidor(std::optional<historico::Servidor> servidor,
                                     const QString& senha, int espera_ms) {
    envio_.reset();
    if (remoto_)
        remoto_->interromper();
    remoto_.reset();
    servidor_ = std::move(servidor);
    senha_ = senha;
    espera_ms_ = espera_ms;
    fora_do_ar_ = false;
    indisponivel_.reset();
    senha_pedida_ = false;
    falta_senha_ = false;
    pendentes_ = 0;
    nao_enviadas_ = 0;
    motivo_nao_enviadas_.clear();
    atualizar_consultas();
    iniciar_envio();
    emit linha_mudou();
    emit banco_mudou();
}

void ReceitasEmitidas::iniciar_envio() {
    envio_.reset();
    if (servidor_) {
        // Its own connection to the same file, from the folder the program works in.
        envio_ = std::make_unique<historico::EnvioEmSegundoPlano>(
            QFileInfo(caminho_).absoluteFilePath(), *servidor_, senha_, espera_ms_);
        connect(envio_.get(), &historico::EnvioEmSegundoPlano::estado, this,
                [this](int pendentes, bool fora, const QString& erro) {
                    ao_estado(pendentes, fora, erro);
                });
        connect(envio_.get(), &historico::EnvioEmSegundoPlano::conflitos, this,
                [this](const std::vector<historico::Conflito>& c) { ao_conflitos(c); });
        connect(envio_.get(), &historico::EnvioEmSegundoPlano::nao_enviadas, this,
                [this](int quantas, const QString& motivo) {
                    if (quantas == nao_enviadas_ && motivo == motivo_nao_enviadas_)
                        return;
                    nao_enviadas_ = quantas;
                    motivo_nao_enviadas_ = motivo;
                    emit linha_mudou();
                    emit nao_enviadas_mudou(quantas);
                });
        envio_->enviar_agora();
    }
}

bool ReceitasEmitidas::servidor_em_uso() const {
    return servidor_ && !fora_do_ar_ && !indisponivel_;
}

historico::Historico* ReceitasEmitidas::local(QWidget* pai, bool com_aviso) {
    if (banco_) {
        dizer_separado(pai, com_aviso);
        return banco_.get();
    }
    if (!com_aviso && falhou_sem_aviso_)
        return nullptr;
    try {
        banco_ = std::make_unique<historico::Historico>(caminho_, ESPERA_JANELA_MS);
    } catch (const std::exception& e) {
        const QString motivo = QString::fromUtf8(e.what());
        // In the line whatever asked (and on the standard error once); in a box too when a
        // command did.
        if (motivo != problema_)
            std::cerr << e.what() << std::endl;
        dizer_problema(motivo);
        if (com_aviso)
            avisar(pai, textos::historico_indisponivel.arg(motivo));
        else
            falhou_sem_aviso_ = true;
        return nullptr;
    }
    falhou_sem_aviso_ = false;
    if (aguardando_ == 0)
        dizer_problema({});
    dizer_separado(pai, com_aviso);
    return banco_.get();
}

void ReceitasEmitidas::dizer_separado(QWidget* pai, bool com_aviso) {
    if (!banco_ || !banco_->separado() || separado_dito_)
        return;
    separado_dito_ = true;
    const QString texto = historico::descrever(*banco_->separado());
    std::cerr << texto.toStdString() << std::endl;
    if (com_aviso)
        interacao_.mensagem(pai, Interacao::Tipo::Aviso, textos::titulo_aviso, texto);
    else
        dizer_problema(texto);
}

void ReceitasEmitidas::dizer_problema(const QString& problema) {
    if (problema == problema_)
        return;
    problema_ = problema;
    emit linha_mudou();
}

void ReceitasEmitidas::contar_aguardando() {
    if (const int n = diario_.quantas(); n != aguardando_) {
        aguardando_ = n;
        emit linha_mudou();
    }
}

void ReceitasEmitidas::ao_gravacao(int restantes, const QString& erro) {
    // Said once, not at every attempt.
    if (!erro.isEmpty() && erro != problema_)
        std::cerr << erro.toStdString() << std::endl;
    const bool mudou = restantes != aguardando_;
    // Pages the journal recorded may wait for the server too: they go now, not in a minute.
    if (restantes < aguardando_)
        enviar_agora();
    aguardando_ = restantes;
    if (restantes == 0 && erro.isEmpty()) {
        // Recorded: the history works again, for typing too.
        falhou_sem_aviso_ = false;
        if (!problema_.isEmpty() && !(banco_ && banco_->separado() && !separado_dito_)) {
            problema_.clear();
            emit linha_mudou();
            return;
        }
    } else if (!erro.isEmpty() && erro != problema_) {
        problema_ = erro;
        emit linha_mudou();
        return;
    }
    if (mudou)
        emit linha_mudou();
}

std::optional<long long> ReceitasEmitidas::maior_aguardando(const std::string& sequencia) const {
    // Numbers another window took there, for pages on their way, count too.
    return diario_.maior_numero(sequencia);
}

QString ReceitasEmitidas::linha_local() const {
    QStringList partes;
    if (!problema_.isEmpty())
        partes << problema_;
    if (aguardando_ > 0)
        partes << historico::descrever_aguardando(aguardando_);
    return partes.join(QLatin1Char('\n'));
}

std::optional<historico::Registro> ReceitasEmitidas::gravar(QWidget* pai,
                                                            const historico::PaginaPendente& p) {
    const std::optional<QString> reserva_falhou = std::exchange(reserva_falhou_, std::nullopt);
    try {
        if (reserva_falhou)
            throw historico::ErroHistorico(reserva_falhou->toStdString());
        if (!banco_)
            banco_ = std::make_unique<historico::Historico>(caminho_, ESPERA_JANELA_MS);
        historico::Registro r = banco_->registrar(p);
        falhou_sem_aviso_ = false;
        dizer_separado(pai, true);
        if (aguardando_ > 0)
            // The history takes pages again: what waits goes now.
            gravacao_->gravar_agora();
        else if (!(banco_->separado() && problema_ == historico::descrever(*banco_->separado())))
            dizer_problema({});
        return r;
    } catch (const std::exception& e) {
        dizer_separado(pai, true);
        const QString motivo = QString::fromUtf8(e.what());
        std::cerr << e.what() << std::endl;
        dizer_problema(motivo);
        try {
            diario_.guardar(p);
        } catch (const std::exception& j) {
            // Kept nowhere: the one case the person must hear of at once.
            avisar(pai, textos::receita_fora_do_historico.arg(motivo + QLatin1Char('\n') +
                                                              QString::fromUtf8(j.what())));
            return std::nullopt;
        }
        contar_aguardando();
        gravacao_->gravar_agora();
        if (p.compartilhado && consultas_no_servidor())
            gravar_direto_no_servidor(p);
        return std::nullopt;
    }
}

void ReceitasEmitidas::gravar_direto_no_servidor(const historico::PaginaPendente& pagina) {
    historico::PaginaPendente no_servidor = pagina;
    // Nothing waits on the server itself.
    no_servidor.compartilhado = false;
    // A kind of its own: no other request makes it stale.
    consultas_->pedir<bool>(
        QStringLiteral("gravar_direto:") + QString::fromStdString(pagina.origem_evento), this,
        [no_servidor](historico::Historico& h) {
            h.registrar(no_servidor);
            return true;
        },
        [](std::optional<bool>) {});
}

historico::Historico* ReceitasEmitidas::servidor(QWidget* pai, bool pode_perguntar) {
    if (!servidor_em_uso() || (falta_senha_ && !pode_perguntar))
        return nullptr;
    if (remoto_)
        return remoto_.get();
    try {
        remoto_ = std::make_unique<historico::Historico>(*servidor_, senha_, espera_ms_);
    } catch (const historico::ErroVersao& e) {
        indisponivel_ = QString::fromUtf8(e.what());
        avisar(pai, textos::compartilhado_indisponivel.arg(*indisponivel_));
        atualizar_consultas();
        emit linha_mudou();
        return nullptr;
    } catch (const historico::ErroForaDoAr& e) {
        std::cerr << e.what() << std::endl;
        marcar_fora_do_ar(true);
        return nullptr;
    } catch (const std::exception& e) {
        const QString motivo = QString::fromUtf8(e.what());
        const historico::Conexao c = historico::classificar_texto(motivo);
        if (c == historico::Conexao::SemSenha || c == historico::Conexao::SenhaErrada) {
            // Asked where the person asked for the history, never in the middle of typing.
            if (!pode_perguntar) {
                falta_senha_ = true;
                atualizar_consultas();
                return nullptr;
            }
            if (pedir_senha_e_tentar()) {
                falta_senha_ = false;
                return servidor(pai, true);
            }
        }
        // A server that answers but cannot be used (a wrong password, no such database):
        // told once, and the local history serves until the settings change.
        indisponivel_ = motivo;
        avisar(pai, textos::compartilhado_indisponivel.arg(*indisponivel_));
        atualizar_consultas();
        emit linha_mudou();
        return nullptr;
    }
    return remoto_.get();
}

bool ReceitasEmitidas::pedir_senha_e_tentar() {
    if (senha_pedida_ || !pedir_senha)
        return false;
    senha_pedida_ = true;
    std::optional<QByteArray> senha = pedir_senha();
    if (!senha || senha->isEmpty())
        return false;
    senha_ = QString::fromUtf8(*senha);
    if (guardar_senha)
        guardar_senha(*senha);
    senha->fill('\0');
    // The sender and the worker connect with it too.
    iniciar_envio();
    falta_senha_ = false;
    atualizar_consultas();
    return true;
}

historico::Historico* ReceitasEmitidas::banco(QWidget* pai) {
    if (historico::Historico* h = servidor(pai, true))
        return h;
    return local(pai, true);
}

historico::Historico* ReceitasEmitidas::banco_sem_aviso() {
    if (historico::Historico* h = servidor(nullptr, false))
        return h;
    return local(nullptr, false);
}

void ReceitasEmitidas::falhou(const std::exception& e) {
    if (dynamic_cast<const historico::ErroForaDoAr*>(&e))
        marcar_fora_do_ar(true);
}

void ReceitasEmitidas::marcar_fora_do_ar(bool fora) {
    if (!servidor_ || fora == fora_do_ar_)
        return;
    // The server's history stays open (windows may hold it): it connects again by itself
    // when it is used once the server is back.
    fora_do_ar_ = fora;
    atualizar_consultas();
    emit linha_mudou();
    emit banco_mudou();
}

std::optional<historico::Registro> ReceitasEmitidas::registrar(QWidget* pai,
                                                               documento::ConteudoPagina conteudo,
                                                               const std::string& falha_logo,
                                                               const historico::Evento& evento) {
    // What the page left out is not part of what was issued.
    if (!falha_logo.empty())
        conteudo.logo_bytes = nullptr;
    // Shared: kept here until the sender has it on the server.
    const std::optional<historico::Registro> r =
        gravar(pai, historico::nova_pagina(conteudo, conteudo.tipo_receita, evento,
                                           servidor_.has_value()));
    contar_pendentes();
    enviar_agora();
    emit registrada();
    return r;
}

bool ReceitasEmitidas::registrar_evento(QWidget* pai, const historico::Historico* origem,
                                        const historico::Receita& receita,
                                        const historico::Evento& evento) {
    if (origem && origem == remoto_.get() && remoto_) {
        try {
            remoto_->registrar_evento(receita.id, evento);
            return true;
        } catch (const historico::ErroForaDoAr& e) {
            std::cerr << e.what() << std::endl;
            marcar_fora_do_ar(true);
        } catch (const std::exception& e) {
            avisar(pai, textos::evento_fora_do_historico.arg(QString::fromUtf8(e.what())));
            return false;
        }
    }
    // By the prescription's origin: one of the server's, while it does not answer, waits to
    // be sent.
    const bool do_servidor = origem && banco_ && origem != banco_.get();
    gravar(pai,
           historico::novo_evento(receita.origem, evento, servidor_.has_value() || do_servidor));
    contar_pendentes();
    enviar_agora();
    return true;
}

void ReceitasEmitidas::contar_pendentes() {
    // While the server is away the line counts at once; the sender's next word confirms it.
    if (!servidor_ || !fora_do_ar_ || !banco_)
        return;
    try {
        if (const int n = banco_->pendentes(); n != pendentes_) {
            pendentes_ = n;
            emit linha_mudou();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void ReceitasEmitidas::enviar_agora() {
    if (envio_ && !indisponivel_)
        envio_->enviar_agora();
}

void ReceitasEmitidas::reenviar() {
    if (envio_)
        envio_->reenviar_separadas();
}

void ReceitasEmitidas::ao_estado(int pendentes, bool fora, const QString& erro) {
    if (!erro.isEmpty())
        std::cerr << erro.toStdString() << std::endl;
    const bool mudou = pendentes != pendentes_;
    // With nothing to send the sender does not reach for the server: its word then says
    // nothing of a server the window found away.
    if (!fora && fora_do_ar_ && pendentes_ == 0 && pendentes == 0)
        fora = true;
    pendentes_ = pendentes;
    if (fora) {
        // A server that answered but wants a password nobody gave is not away: the person is
        // asked the next time they reach for the history.
        const historico::Conexao c = historico::classificar_texto(erro);
        if (c == historico::Conexao::SemSenha || c == historico::Conexao::SenhaErrada) {
            if (!senha_pedida_ && !falta_senha_) {
                falta_senha_ = true;
                atualizar_consultas();
            }
            fora = false;
        }
    }
    if (fora != fora_do_ar_)
        marcar_fora_do_ar(fora);
    else if (mudou)
        emit linha_mudou();
    emit envio_relatado(fora);
}

void ReceitasEmitidas::ao_conflitos(const std::vector<historico::Conflito>& conflitos) {
    if (conflitos.empty())
        return;
    QStringList linhas;
    for (const historico::Conflito& c : conflitos)
        linhas << textos::receita_em_conflito.arg(
            QString::fromStdString(c.numero),
            c.paciente.empty() ? historico::textos::SEM_NOME : QString::fromStdString(c.paciente),
            historico::descrever_numero_usado(c.outra));
    interacao_.mensagem(janela_principal, Interacao::Tipo::Aviso, textos::titulo_compartilhado,
                        textos::numeros_em_conflito.arg(linhas.join(QLatin1Char('\n'))));
}

QString ReceitasEmitidas::linha() const {
    QStringList partes;
    if (const QString local = linha_local(); !local.isEmpty())
        partes << local;
    if (indisponivel_)
        partes << textos::compartilhado_em_uso_local;
    else if (const QString c = linha_compartilhado(pendentes_, fora_do_ar_); !c.isEmpty())
        partes << c;
    if (nao_enviadas_ > 0 && !indisponivel_)
        partes << (nao_enviadas_ == 1
                       ? textos::nao_enviada_uma.arg(motivo_nao_enviadas_)
                       : textos::nao_enviadas_varias.arg(nao_enviadas_).arg(motivo_nao_enviadas_));
    return partes.join(QLatin1Char('\n'));
}

} // namespace medifolha
