// The numbers of the pages the window issues: reserved on the server while it is in use, in
// the local history otherwise, and from this computer's block while the server is away.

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

std::optional<std::string>
ReceitasEmitidas::reservar_numero(const documento::ConteudoPagina& conteudo) {
    historico::Historico* h = servidor(nullptr, true);
    if (!h)
        return std::nullopt;
    const std::string sequencia = documento::sequencia_de_numeros(conteudo.tipo_receita);
    try {
        h->usar_bloco(sessao_bloco());
        std::vector<long long> evitar = numeros_a_caminho(sequencia);
        // The same page issued again while its first issue waits keeps its number.
        if (bool cabe = false; banco_ && !evitar.empty()) {
            const long long proprio =
                QString::fromStdString(conteudo.numero).trimmed().toLongLong(&cabe);
            try {
                if (cabe && banco_->numero_usado(conteudo.numero, sequencia) &&
                    !banco_->numero_de_outra(conteudo))
                    std::erase(evitar, proprio);
            } catch (const std::exception& e) {
                std::cerr << e.what() << std::endl;
            }
        }
        h->evitar_numeros(std::move(evitar));
        std::string numero = h->reservar_numero(conteudo);
        // One of this computer's block, issued with the server up: no longer for an outage.
        bool cabe = false;
        const long long valor = QString::fromStdString(numero).trimmed().toLongLong(&cabe);
        if (cabe && banco_ && sequencia.empty()) {
            try {
                banco_->retirar_do_bloco({valor});
            } catch (const std::exception& e) {
                std::cerr << e.what() << std::endl;
            }
        }
        return numero;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        falhou(e);
        return std::nullopt;
    }
}

std::vector<long long> ReceitasEmitidas::numeros_a_caminho(const std::string& sequencia) {
    std::vector<long long> numeros;
    if (historico::Historico* h = local(nullptr, false)) {
        try {
            numeros = h->numeros_na_fila(sequencia);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
    }
    try {
        for (const historico::PaginaPendente& p : diario_.listar()) {
            if (!p.compartilhado || documento::sequencia_de_numeros(p.tipo_receita) != sequencia)
                continue;
            bool cabe = false;
            const long long n =
                QString::fromStdString(p.conteudo.numero).trimmed().toLongLong(&cabe);
            if (cabe)
                numeros.push_back(n);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    return numeros;
}

QString ReceitasEmitidas::sessao_bloco() {
    return historico::sessao_do_bloco(QFileInfo(caminho_).absoluteFilePath());
}

ReceitasEmitidas::NumeroDoBloco
ReceitasEmitidas::numero_do_bloco(const documento::ConteudoPagina& conteudo) {
    NumeroDoBloco r;
    // Only the prescriptions have a block: another sequence's page is asked about.
    if (!documento::sequencia_de_numeros(conteudo.tipo_receita).empty()) {
        r.vazio = true;
        return r;
    }
    historico::Historico* h = local(nullptr, false);
    if (!h)
        return r;
    const QString pedido = QString::fromStdString(conteudo.numero).trimmed();
    bool digitos = !pedido.isEmpty() && pedido.size() <= 18;
    for (const QChar ch : pedido)
        digitos = digitos && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    try {
        const std::optional<long long> n = h->tirar_do_bloco(
            digitos ? std::optional<long long>(pedido.toLongLong()) : std::nullopt);
        if (!n) {
            r.vazio = true;
            return r;
        }
        // As wide as the one asked for ("0043" -> "0044").
        r.numero = QStringLiteral("%1")
                       .arg(*n, digitos ? static_cast<int>(pedido.size()) : 0, 10, QLatin1Char('0'))
                       .toStdString();
    } catch (const std::exception& e) {
        // Not taken: the page goes with its own number, as without a block.
        std::cerr << e.what() << std::endl;
    }
    return r;
}

std::optional<long long> ReceitasEmitidas::primeiro_do_bloco(const std::string& sequencia) {
    historico::Historico* h = sequencia.empty() ? local(nullptr, false) : nullptr;
    if (!h)
        return std::nullopt;
    try {
        const historico::BlocoNumeros b = h->bloco();
        if (b.numeros.empty())
            return std::nullopt;
        return b.numeros.front();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return std::nullopt;
    }
}

std::optional<std::string>
ReceitasEmitidas::reservar_numero_local(const documento::ConteudoPagina& conteudo, bool proposto) {
    reserva_falhou_.reset();
    // No history yet: no other window has a number to clash with, and a command that ends
    // without a page leaves no file behind.
    if (!banco_ && !QFileInfo::exists(caminho_))
        return std::nullopt;
    historico::Historico* h = local(nullptr, false);
    if (!h)
        return std::nullopt;
    try {
        // A number the person typed that another page holds is theirs to decide.
        if (!proposto && h->numero_de_outra(conteudo))
            return std::nullopt;
        return h->reservar_numero(conteudo);
    } catch (const historico::ErroNumeroReivindicado& e) {
        // Taken beside the journal, where the page goes.
        reserva_falhou_ = QString::fromUtf8(e.what());
        return e.numero;
    } catch (const std::exception& e) {
        // Not reserved: recording the page tells what is wrong with the history.
        reserva_falhou_ = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

void ReceitasEmitidas::liberar_numero_local(const std::string& numero,
                                            const std::string& sequencia) {
    if (!banco_)
        return;
    try {
        banco_->liberar_numero(numero, sequencia);
    } catch (const std::exception& e) {
        // Held until it expires, or until this run ends: only a number skipped.
        std::cerr << e.what() << std::endl;
    }
}

} // namespace medifolha
