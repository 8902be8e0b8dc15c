#include "app/preenchimento.h"

#include "app/consultas_historico.h"
#include "app/emissao.h"
#include "app/entradas.h"
#include "app/formulario.h"
#include "app/medifolha_app.h"
#include "app/receitas_emitidas.h"
#include "document/sequencia.h"
#include "historico/historico.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QLineEdit>
#include <QStringListModel>

#include <algorithm>

namespace medifolha {

Preenchimento::Preenchimento(MedifolhaApp& app) : app_(app) {}

void Preenchimento::repetir_receita(const historico::Receita& receita) {
    using C = documento::ConteudoPagina;
    const C& c = receita.conteudo;
    // The kind first: it shows the rows the values go to. A kind this version does not know
    // is the simple sheet, as everywhere.
    std::size_t tipo = 0;
    const auto tipos = documento::tipos_de_documento();
    for (std::size_t i = 0; i < tipos.size(); ++i) {
        if (c.tipo_receita == tipos[i]->valor)
            tipo = i;
    }
    app_.escolha_tipo->setCurrentIndex(static_cast<int>(tipo));
    const QString numero = proximo_numero();
    app_.emissao().propor_numero(numero.toStdString());
    QWidget* corpo = nullptr;
    for (const Campo& campo : campos()) {
        QWidget* w = app_.entrada(QString::fromUtf8(campo.caption));
        QString valor = QString::fromStdString(c.*campo.na_pagina);
        if (campo.tipo == TipoCampo::Data)
            valor = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        else if (campo.na_pagina == &C::numero)
            valor = numero;
        escrever(w, valor);
        // A hidden row keeps it for when it is shown again, as it keeps its own value.
        if (!app_.campo_visivel(campo))
            app_.dados_config[campo.caption] = valor.toStdString();
        if (campo.tipo == TipoCampo::Corpo)
            corpo = w;
    }
    // The body is where a repeated prescription is most often changed.
    if (corpo)
        corpo->setFocus(Qt::OtherFocusReason);
    app_.atualizar_preview();
}

void Preenchimento::criar_completar_paciente() {
    QLineEdit* linha = nullptr;
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::paciente)
            linha = qobject_cast<QLineEdit*>(app_.entrada(QString::fromUtf8(campo.caption)));
    }
    if (!linha)
        return;
    // The window's, as the form they serve: they go with it, after this.
    nomes_pacientes_ = new QStringListModel(&app_);
    completar_paciente = new QCompleter(nomes_pacientes_, &app_);
    // The history has already chosen the names (without accents or case): shown as they are.
    completar_paciente->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completar_paciente->setWidget(linha);
    completar_paciente->popup()->setAccessibleName(QStringLiteral("Pacientes do histórico"));
    connect(linha, &QLineEdit::textEdited, this, [this](const QString& texto) {
        app_.proteger("completar_paciente", [&] { sugerir_pacientes(texto); });
    });
    connect(completar_paciente, qOverload<const QString&>(&QCompleter::activated), this,
            [this, linha](const QString& nome) {
                app_.proteger("preencher_paciente", [&] {
                    linha->setText(nome);
                    preencher_paciente(nome);
                });
            });
}

void Preenchimento::sugerir_pacientes(const QString& inicio) {
    QStringList nomes;
    if (app_.receitas()->consultas_no_servidor()) {
        // The server answers when it answers; a key typed meanwhile makes the answer stale.
        if (inicio.trimmed().size() < LETRAS_PARA_COMPLETAR) {
            app_.receitas()->consultas()->pedir<QStringList>(
                QStringLiteral("completar_paciente"), this,
                [](historico::Historico&) { return QStringList(); },
                [](std::optional<QStringList>) {});
            mostrar_sugestoes(inicio, {});
            return;
        }
        app_.receitas()->consultas()->pedir<QStringList>(
            QStringLiteral("completar_paciente"), this,
            [inicio](historico::Historico& h) {
                QStringList achados;
                for (const historico::Paciente& p : h.completar_paciente(inicio))
                    achados << QString::fromStdString(p.nome);
                return achados;
            },
            [this, inicio](std::optional<QStringList> achados) {
                if (achados)
                    app_.proteger("completar_paciente",
                                  [&] { mostrar_sugestoes(inicio, *achados); });
            },
            ConsultasHistorico::ESPERA_TECLAS_MS);
        return;
    }
    if (inicio.trimmed().size() >= LETRAS_PARA_COMPLETAR) {
        if (historico::Historico* h = app_.receitas()->banco_sem_aviso()) {
            try {
                for (const historico::Paciente& p : h->completar_paciente(inicio))
                    nomes << QString::fromStdString(p.nome);
            } catch (const std::exception& e) {
                app_.receitas()->falhou(e);
                relatar_falha("completar_paciente", e.what());
            }
        }
    }
    mostrar_sugestoes(inicio, nomes);
}

void Preenchimento::mostrar_sugestoes(const QString& inicio, QStringList nomes) {
    // Only the name typed exactly is nothing to offer.
    if (nomes.size() == 1 && nomes.front() == inicio)
        nomes.clear();
    nomes_pacientes_->setStringList(nomes);
    if (nomes.isEmpty())
        completar_paciente->popup()->hide();
    else
        completar_paciente->complete();
}

void Preenchimento::preencher_paciente(const QString& nome) {
    if (app_.receitas()->consultas_no_servidor()) {
        app_.receitas()->consultas()->pedir<std::optional<historico::Receita>>(
            QStringLiteral("preencher_paciente"), this,
            [nome](historico::Historico& h) { return h.ultima_do_paciente(nome.toStdString()); },
            [this, nome](std::optional<std::optional<historico::Receita>> ultima) {
                if (ultima && *ultima)
                    app_.proteger("preencher_paciente", [&] { preencher_com(nome, **ultima); });
            });
        return;
    }
    historico::Historico* h = app_.receitas()->banco_sem_aviso();
    if (!h)
        return;
    const std::optional<historico::Receita> ultima = h->ultima_do_paciente(nome.toStdString());
    if (!ultima)
        return;
    preencher_com(nome, *ultima);
}

void Preenchimento::preencher_com(const QString& nome, const historico::Receita& receita) {
    // The person may have typed on since: only the name they chose is filled in.
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::paciente &&
            Formulario::texto_de(app_.entrada(QString::fromUtf8(campo.caption))) != nome)
            return;
    }
    const std::optional<historico::Receita> ultima = receita;
    for (const Campo& campo : campos()) {
        if (!do_paciente(campo))
            continue;
        const QString valor = QString::fromStdString(ultima->conteudo.*campo.na_pagina);
        escrever(app_.entrada(QString::fromUtf8(campo.caption)), valor);
        if (!app_.campo_visivel(campo))
            app_.dados_config[campo.caption] = valor.toStdString();
    }
    app_.atualizar_preview();
}

std::string Preenchimento::sequencia_do_tipo() const {
    return documento::sequencia_de_numeros(app_.dados_config.valor(TIPO_RECEITA));
}

QString Preenchimento::proximo_numero() const {
    // The history knows every number issued, by this program and by another in the same
    // folder; the last one remembered covers what was issued before there was a history.
    std::optional<long long> maior;
    const std::string sequencia = sequencia_do_tipo();
    // A history that cannot be used is said in the line: a box here would take the keys of the
    // name typed next.
    if (historico::Historico* h = app_.receitas()->banco_sem_aviso()) {
        try {
            // On the server, this computer's block comes first.
            if (const std::optional<long long> b =
                    h->no_servidor() && sequencia.empty()
                        ? h->primeiro_do_bloco(app_.receitas()->sessao_bloco(),
                                               app_.receitas()->numeros_a_caminho())
                        : std::nullopt)
                maior = *b - 1;
            else
                maior = h->maior_numero(sequencia);
        } catch (const std::exception& e) {
            app_.receitas()->falhou(e);
            relatar_falha("proximo_numero", e.what());
        }
    }
    // Pages issued that still wait to enter the history hold their numbers too.
    if (const std::optional<long long> aguardando = app_.receitas()->maior_aguardando(sequencia);
        aguardando && (!maior || *aguardando > *maior))
        maior = aguardando;
    return numero_seguinte(maior);
}

QString Preenchimento::numero_seguinte(std::optional<long long> maior) const {
    QString ultimo;
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::numero)
            ultimo = QString::fromStdString(app_.dados_config.valor(campo.caption)).trimmed();
    }
    // Only digits, few enough to add one to; the zeros in front are kept ("0041" -> "0042").
    // The last one remembered is the prescriptions'.
    const bool receitas = sequencia_do_tipo().empty();
    const bool lembrado =
        receitas && !ultimo.isEmpty() && ultimo.size() <= 18 &&
        std::all_of(ultimo.begin(), ultimo.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // The prescriptions may go on from a series kept on paper, so with nothing to go on the
    // person types the first; another kind's sequence is this program's alone and starts at 1.
    if (!lembrado && !maior)
        return receitas ? QString() : QStringLiteral("1");
    long long seguinte = lembrado ? ultimo.toLongLong() + 1 : 0;
    if (maior && *maior + 1 > seguinte)
        seguinte = *maior + 1;
    return QStringLiteral("%1").arg(seguinte, lembrado ? static_cast<int>(ultimo.size()) : 0, 10,
                                    QLatin1Char('0'));
}

void Preenchimento::nova_receita() {
    using C = documento::ConteudoPagina;
    // What the server said of the last page's number is not about this one.
    if (app_.emissao().esquecer_nota())
        app_.atualizar_linha_compartilhado();
    QWidget* paciente = nullptr;
    QWidget* numero = nullptr;
    for (const Campo& campo : campos()) {
        if (do_prescritor(campo))
            continue;
        QWidget* w = app_.entrada(QString::fromUtf8(campo.caption));
        QString novo;
        if (campo.tipo == TipoCampo::Data) {
            novo = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        } else if (campo.na_pagina == &C::numero) {
            numero = w;
            continue;
        }
        escrever(w, novo);
        // A hidden row's last value belongs to the last patient too.
        if (!app_.campo_visivel(campo))
            app_.dados_config[campo.caption] = std::string();
        if (campo.na_pagina == &C::paciente)
            paciente = w;
    }
    if (numero)
        numerar(numero);
    if (paciente)
        paciente->setFocus(Qt::ShortcutFocusReason);
    app_.atualizar_preview();
}

void Preenchimento::tipo_mudou() {
    for (const Campo& campo : campos()) {
        if (campo.na_pagina != &documento::ConteudoPagina::numero)
            continue;
        QWidget* numero = app_.entrada(QString::fromUtf8(campo.caption));
        const QString posto = Formulario::texto_de(numero);
        if (!posto.isEmpty() && posto.toStdString() == app_.emissao().numero_proposto())
            numerar(numero);
    }
}

void Preenchimento::numerar(QWidget* numero) {
    // On the server the history's number comes when it comes: the one after the last
    // remembered meanwhile, replaced unless the person changed it.
    const bool no_servidor = app_.receitas()->consultas_no_servidor();
    const std::string sequencia = sequencia_do_tipo();
    // The server away: the first number it keeps for this computer.
    const std::optional<long long> do_bloco =
        app_.receitas()->compartilhado() && app_.receitas()->fora_do_ar()
            ? app_.receitas()->primeiro_do_bloco(sequencia)
            : std::nullopt;
    const QString numero_posto = do_bloco      ? numero_seguinte(*do_bloco - 1)
                                 : no_servidor ? numero_seguinte(std::nullopt)
                                               : proximo_numero();
    app_.emissao().propor_numero(numero_posto.toStdString());
    escrever(numero, numero_posto);
    if (no_servidor) {
        // The first of this computer's block on the server, or the one after the highest.
        app_.receitas()->consultas()->pedir<std::optional<long long>>(
            QStringLiteral("proximo_numero"), this,
            [sessao = sequencia.empty() ? app_.receitas()->sessao_bloco() : QString(), sequencia,
             evitar = app_.receitas()->numeros_a_caminho(sequencia)](historico::Historico& h) {
                if (const std::optional<long long> b = h.primeiro_do_bloco(sessao, evitar))
                    return std::optional<long long>(*b - 1);
                // Past what this computer issued that is still on its way, too.
                std::optional<long long> maior = h.maior_numero(sequencia);
                for (const long long n : evitar) {
                    if (!maior || n > *maior)
                        maior = n;
                }
                return maior;
            },
            [this, numero, numero_posto](std::optional<std::optional<long long>> maior) {
                if (!maior || Formulario::texto_de(numero) != numero_posto)
                    return;
                if (const QString n = numero_seguinte(*maior); n != numero_posto) {
                    app_.emissao().propor_numero(n.toStdString());
                    escrever(numero, n);
                    app_.proteger("atualizar_preview", [this] { app_.atualizar_preview(); });
                }
            });
    }
}

} // namespace medifolha
