// Searching the history, completing a patient's name, a patient's prescriptions and their
// export.

#include "historico/interno.h"

#include "historico/normalizar.h"

#include "document/tipo_documentos.h"
#include "document/tipos.h"

#include <algorithm>

namespace medifolha::historico {

namespace {

// A word of a search: the range of the search table it looks up, and the same condition on the
// prescription's own columns.
struct Termo {
    QString de, ate; // palavra >= de AND palavra < ate; palavra = de when ate is empty
    QString condicao;
    QVariantList valores;
    // A word that names a kind also matches that kind's prescriptions, which the search table
    // does not hold: it is never the word looked up there.
    bool nomeia_tipo = false;
};

// Where a word must start to name a kind: shorter beginnings are left to the names.
constexpr qsizetype INICIO_DO_TIPO = 4;

// Every kind of document, with the words of how it is named (its chooser's name and its
// document's name, normalized as a search is, each of INICIO_DO_TIPO letters or more).
struct NomesDoTipo {
    QString valor;
    QStringList palavras;
};

const std::vector<NomesDoTipo>& nomes_dos_tipos() {
    static const std::vector<NomesDoTipo> nomes = [] {
        std::vector<const documento::TipoDocumento*> tipos(documento::tipos_de_documento().begin(),
                                                           documento::tipos_de_documento().end());
        // The kinds the chooser may not list are found all the same: their pages are here.
        for (const std::string_view valor :
             {documento::TIPO_ATESTADO, documento::TIPO_COMPARECIMENTO, documento::TIPO_EXAMES,
              documento::TIPO_ENCAMINHAMENTO}) {
            const documento::TipoDocumento* t = &documento::tipo_de_documento(valor);
            if (std::ranges::find(tipos, t) == tipos.end())
                tipos.push_back(t);
        }
        std::vector<NomesDoTipo> v;
        for (const documento::TipoDocumento* t : tipos) {
            const auto texto = [](std::string_view sv) {
                return QString::fromUtf8(sv.data(), static_cast<qsizetype>(sv.size()));
            };
            NomesDoTipo n{texto(t->valor), {}};
            for (const QString& p :
                 palavras_busca(texto(t->nome) + QLatin1Char(' ') + texto(t->nome_trabalho)))
                if (p.size() >= INICIO_DO_TIPO && !n.palavras.contains(p))
                    n.palavras << p;
            v.push_back(std::move(n));
        }
        return v;
    }();
    return nomes;
}

// The values of `tipo_receita` of the kinds whose name has a word that starts with `palavra`
// (a search's word, normalized).
QStringList tipos_nomeados(const QString& palavra) {
    QStringList valores;
    if (palavra.size() < INICIO_DO_TIPO)
        return valores;
    for (const NomesDoTipo& n : nomes_dos_tipos())
        if (std::ranges::any_of(n.palavras,
                                [&](const QString& p) { return p.startsWith(palavra); }))
            valores << n.valor;
    return valores;
}

QString na_tabela(const Termo& t) {
    return t.ate.isEmpty() ? QStringLiteral("palavra = ?")
                           : QStringLiteral("palavra >= ? AND palavra < ?");
}

// A word that matches more prescriptions than this is common: the newest list is walked
// instead of looking each one up.
constexpr int COMUM = 1000;

// The smallest text greater than every text that starts with `inicio`.
QString depois_do_prefixo(QString inicio) {
    inicio.back() = QChar(inicio.back().unicode() + 1);
    return inicio;
}

} // namespace

// Each word of the term is looked up in the search table. When one of them is rare, its few
// prescriptions are read and the other words checked on them; when all are common, the newest
// prescriptions are walked (on an index that holds what the words are checked against) until
// enough match, which is soon.
std::vector<Resumo> Historico::buscar(const QString& termo, int limite) {
    return buscar_pagina(termo, limite).receitas;
}

PaginaBusca Historico::buscar_pagina(const QString& termo, int limite,
                                     const std::optional<MarcaBusca>& depois, bool contar) {
    std::vector<Termo> termos;
    for (const QString& parte : termo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool so_data = std::all_of(parte.begin(), parte.end(), [](QChar ch) {
            return ch.isDigit() || ch == QLatin1Char('/');
        });
        if (so_data && parte.contains(QLatin1Char('/'))) {
            const QString de = MARCA_DATA + parte;
            termos.push_back({de,
                              depois_do_prefixo(de),
                              QStringLiteral("data_emissao LIKE ?"),
                              {parte + QLatin1Char('%')}});
        } else if (so_data) {
            const QString de = MARCA_NUMERO + chave_numero(parte.toStdString()).chave.toString();
            // Any sequence's page of that number (its own key names the sequence).
            termos.push_back({de,
                              {},
                              QStringLiteral("id IN (SELECT receita_id FROM palavras WHERE "
                                             "palavra = ?)"),
                              {de}});
        } else {
            // Only letters and digits are left: no word can hold a wildcard.
            for (const QString& palavra : palavras_busca(parte)) {
                Termo t{palavra,
                        depois_do_prefixo(palavra),
                        QStringLiteral("paciente_busca LIKE ?"),
                        {QStringLiteral("% ") + palavra + QLatin1Char('%')}};
                // A word that names a kind ("atestado", "exame", "controle") finds that kind's
                // prescriptions and, as any word, the patients whose name has it. The simple
                // prescription's kind is empty, or absent in a row of an old version.
                const QStringList tipos = tipos_nomeados(palavra);
                if (!tipos.isEmpty()) {
                    QStringList marcas;
                    for (const QString& valor : tipos) {
                        marcas << QStringLiteral("?");
                        t.valores << valor;
                    }
                    t.condicao = QStringLiteral("(%1 OR COALESCE(tipo_receita, '') IN (%2))")
                                     .arg(t.condicao, marcas.join(QStringLiteral(", ")));
                    t.nomeia_tipo = true;
                }
                termos.push_back(std::move(t));
            }
        }
    }

    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        // The rarest word, if any is rare.
        std::optional<std::size_t> rara;
        qlonglong menos = COMUM;
        for (std::size_t i = 0; i < termos.size(); ++i) {
            if (termos[i].nomeia_tipo)
                continue;
            QSqlQuery c = preparar(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT receita_id "
                                                      "FROM palavras WHERE %1 LIMIT ?) t")
                                           .arg(na_tabela(termos[i])));
            c.addBindValue(termos[i].de);
            if (!termos[i].ate.isEmpty())
                c.addBindValue(termos[i].ate);
            c.addBindValue(COMUM + 1);
            executar(c);
            const qlonglong n = c.next() ? c.value(0).toLongLong() : 0;
            if (n <= menos) {
                menos = n;
                rara = i;
            }
        }

        QStringList condicoes;
        QVariantList valores;
        const auto na_lista = [&valores](const Termo& t) {
            valores << t.de;
            if (!t.ate.isEmpty())
                valores << t.ate;
            return QStringLiteral("SELECT receita_id FROM palavras WHERE %1").arg(na_tabela(t));
        };
        const auto na_linha = [&](const Termo& t) {
            condicoes << t.condicao;
            valores << t.valores;
        };
        const auto de_nomes =
            std::ranges::count_if(termos, [](const Termo& t) { return !t.nomeia_tipo; });
        if (rara) {
            condicoes << dialeto_->entre_ids.arg(na_lista(termos[*rara]));
            for (std::size_t i = 0; i < termos.size(); ++i) {
                if (i != *rara)
                    na_linha(termos[i]);
            }
        } else if (de_nomes > 1) {
            // Common words whose meeting may be rare: the table tells which prescriptions
            // hold them all, faster than walking the newest until enough match.
            QStringList conjuntos;
            for (const Termo& t : termos) {
                if (!t.nomeia_tipo)
                    conjuntos << na_lista(t);
            }
            condicoes << dialeto_->entre_ids.arg(conjuntos.join(QStringLiteral(" INTERSECT ")));
            for (const Termo& t : termos) {
                if (t.nomeia_tipo)
                    na_linha(t);
            }
        } else {
            for (const Termo& t : termos)
                na_linha(t);
        }
        PaginaBusca pagina;
        if (contar) {
            QString sql = QStringLiteral("SELECT COUNT(*) FROM receitas");
            if (!condicoes.isEmpty())
                sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
            QSqlQuery c = preparar(db, sql);
            for (const QVariant& v : valores)
                c.addBindValue(v);
            executar(c);
            pagina.total = c.next() ? c.value(0).toLongLong() : 0;
        }
        // After the last row shown, by its key: rows recorded meanwhile (the newest) do not
        // shift the pages as an offset would.
        if (depois) {
            condicoes << QStringLiteral("(emitida_em < ? OR (emitida_em = ? AND id < ?))");
            valores << depois->emitida_em << depois->emitida_em << qlonglong(depois->id);
        }
        if (limite <= 0)
            return pagina;
        QString sql = QStringLiteral("SELECT %1 FROM receitas").arg(COLUNAS_LISTA);
        if (!condicoes.isEmpty())
            sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY emitida_em DESC, id DESC LIMIT ?");
        QSqlQuery c = preparar(db, sql);
        for (const QVariant& v : valores)
            c.addBindValue(v);
        // One more than asked: whether another page follows.
        c.addBindValue(limite + 1);
        executar(c);
        QString ultima;
        while (c.next()) {
            if (std::ssize(pagina.receitas) == limite) {
                const Resumo& r = pagina.receitas.back();
                pagina.seguinte = MarcaBusca{ultima, r.id};
                break;
            }
            pagina.receitas.push_back(resumo_listado(c));
            ultima = c.value(4).toString();
        }
        return pagina;
    });
}

std::vector<Paciente> Historico::completar_paciente(const QString& inicio, int limite) {
    const QString chave = normalizar_busca(inicio);
    if (chave.isEmpty())
        return {};
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT nome, endereco FROM pacientes WHERE "
                                              "nome_busca >= ? AND nome_busca < ? ORDER BY "
                                              "nome_busca LIMIT ?"));
        c.addBindValue(chave);
        c.addBindValue(depois_do_prefixo(chave));
        c.addBindValue(limite);
        executar(c);
        std::vector<Paciente> lista;
        while (c.next())
            lista.push_back({s(c.value(0)), s(c.value(1))});
        return lista;
    });
}

std::vector<Resumo> Historico::receitas_do_paciente(const std::string& paciente) {
    const QString chave = normalizar_busca(q(paciente));
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT %1 FROM receitas WHERE paciente_busca = ? "
                                              "ORDER BY emitida_em, id")
                                   .arg(COLUNAS_LISTA));
        c.addBindValue(chave);
        executar(c);
        std::vector<Resumo> lista;
        while (c.next())
            lista.push_back(resumo_listado(c));
        return lista;
    });
}

std::optional<Receita> Historico::ultima_do_paciente(const std::string& paciente) {
    const QString chave = normalizar_busca(q(paciente));
    if (chave.isEmpty())
        return std::nullopt;
    const std::optional<std::int64_t> id = com_banco([&]() -> std::optional<std::int64_t> {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT id FROM receitas WHERE paciente_busca = ? "
                                              "ORDER BY emitida_em DESC, id DESC LIMIT 1"));
        c.addBindValue(chave);
        executar(c);
        if (!c.next())
            return std::nullopt;
        return c.value(0).toLongLong();
    });
    if (!id)
        return std::nullopt;
    return ler(*id);
}

std::vector<unsigned char> Historico::exportar_paciente(const std::string& paciente) {
    const std::vector<Resumo> receitas = receitas_do_paciente(paciente);
    if (receitas.empty())
        throw ErroHistorico(textos::NENHUMA_RECEITA.arg(q(paciente)).toStdString());
    std::vector<std::vector<unsigned char>> paginas;
    paginas.reserve(receitas.size());
    for (const Resumo& r : receitas)
        paginas.push_back(documento::compor_pagina(ler(r.id).conteudo));
    return juntar_pdfs(paginas);
}

} // namespace medifolha::historico
