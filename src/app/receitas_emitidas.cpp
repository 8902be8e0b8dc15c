#include "app/receitas_emitidas.h"

#include "app/banco_compartilhado.h"
#include "app/consultas_historico.h"
#include "app/textos.h"
#include "historico/envio.h"
#include "historico/textos.h"

#include <QFileInfo>
#include <QStringList>

#include <iostream>

namespace medifolha {

ReceitasEmitidas::ReceitasEmitidas(Interacao& interacao, QString caminho)
    : interacao_(interacao), caminho_(std::move(caminho)),
      consultas_(std::make_unique<ConsultasHistorico>()) {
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
    if (banco_)
        return banco_.get();
    if (!com_aviso && falhou_sem_aviso_)
        return nullptr;
    try {
        banco_ = std::make_unique<historico::Historico>(caminho_);
    } catch (const std::exception& e) {
        if (com_aviso) {
            avisar(pai, textos::historico_indisponivel.arg(QString::fromUtf8(e.what())));
        } else {
            falhou_sem_aviso_ = true;
            std::cerr << e.what() << std::endl;
        }
        return nullptr;
    }
    // A database set aside is news the person must hear, whatever opened it.
    if (banco_->separado())
        avisar(pai, historico::descrever(*banco_->separado()));
    return banco_.get();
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

std::optional<std::string>
ReceitasEmitidas::reservar_numero(const documento::ConteudoPagina& conteudo) {
    historico::Historico* h = servidor(nullptr, true);
    if (!h)
        return std::nullopt;
    try {
        return h->reservar_numero(conteudo);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        falhou(e);
        return std::nullopt;
    }
}

std::optional<historico::Registro> ReceitasEmitidas::registrar(QWidget* pai,
                                                               documento::ConteudoPagina conteudo,
                                                               const std::string& falha_logo,
                                                               const historico::Evento& evento) {
    // What the page left out is not part of what was issued.
    if (!falha_logo.empty())
        conteudo.logo_bytes = nullptr;
    std::optional<historico::Registro> r;
    try {
        historico::Historico* h = banco_ ? banco_.get() : nullptr;
        if (!h) {
            // Opening told its own failure; this box says what it meant for the page.
            banco_ = std::make_unique<historico::Historico>(caminho_);
            h = banco_.get();
            if (h->separado())
                avisar(pai, historico::descrever(*h->separado()));
        }
        // Shared: kept here until the sender has it on the server.
        r = h->registrar(conteudo, conteudo.tipo_receita, evento,
                         servidor_ ? historico::Envio::Pendente : historico::Envio::Local);
    } catch (const std::exception& e) {
        avisar(pai, textos::receita_fora_do_historico.arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    contar_pendentes();
    enviar_agora();
    emit registrada();
    return r;
}

bool ReceitasEmitidas::registrar_evento(QWidget* pai, const historico::Historico* origem,
                                        const historico::Receita& receita,
                                        const historico::Evento& evento) {
    try {
        if (origem && origem == remoto_.get() && remoto_) {
            try {
                remoto_->registrar_evento(receita.id, evento);
                return true;
            } catch (const historico::ErroForaDoAr& e) {
                std::cerr << e.what() << std::endl;
                marcar_fora_do_ar(true);
            }
        }
        historico::Historico* h = local(pai, false);
        if (!h) {
            banco_ = std::make_unique<historico::Historico>(caminho_);
            h = banco_.get();
        }
        if (origem && origem != banco_.get()) {
            // A prescription of the server's, while it does not answer: by its origem.
            h->registrar_evento_pendente(receita.origem, evento);
        } else {
            h->registrar_evento(receita.id, evento,
                                servidor_ ? historico::Envio::Pendente : historico::Envio::Local);
        }
    } catch (const std::exception& e) {
        avisar(pai, textos::evento_fora_do_historico.arg(QString::fromUtf8(e.what())));
        return false;
    }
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
    if (indisponivel_)
        return textos::compartilhado_em_uso_local;
    QStringList partes;
    if (const QString fora = linha_compartilhado(pendentes_, fora_do_ar_); !fora.isEmpty())
        partes << fora;
    if (nao_enviadas_ > 0)
        partes << (nao_enviadas_ == 1
                       ? textos::nao_enviada_uma.arg(motivo_nao_enviadas_)
                       : textos::nao_enviadas_varias.arg(nao_enviadas_).arg(motivo_nao_enviadas_));
    return partes.join(QLatin1Char('\n'));
}

} // namespace medifolha
