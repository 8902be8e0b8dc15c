#include "historico/historico.h"

#include "arquivo/arquivo.h"
#include "historico/dialeto.h"
#include "historico/esquema.h"
#include "historico/extras.h"
#include "historico/normalizar.h"
#include "historico/textos.h"
#include "mupdf/contexto.h"

#include <mupdf/pdf.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace medifolha::historico {

namespace {

// How an event's kind is written in the `tipo` column. A kind this version does not know
// reads as saved.
QString nome_do_tipo(Evento::Tipo tipo) {
    switch (tipo) {
    case Evento::Tipo::Impresso:
        return QStringLiteral("impresso");
    case Evento::Tipo::Assinado:
        return QStringLiteral("assinado");
    case Evento::Tipo::Salvo:
        break;
    }
    return QStringLiteral("salvo");
}

Evento::Tipo tipo_de_nome(const QString& nome) {
    if (nome == QStringLiteral("impresso"))
        return Evento::Tipo::Impresso;
    if (nome == QStringLiteral("assinado"))
        return Evento::Tipo::Assinado;
    return Evento::Tipo::Salvo;
}

// A failed statement, until it is told apart (busy, damaged, refused) and worded.
struct ErroSql {
    QSqlError erro;
};

const Dialeto& dialeto() {
    return dialeto_sqlite();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QVariant& v) {
    return v.toString().toStdString();
}

QString texto_utc(const QDateTime& quando) {
    const QDateTime t = quando.isValid() ? quando : QDateTime::currentDateTimeUtc();
    return t.toUTC().toString(Qt::ISODateWithMs);
}
QDateTime de_texto_utc(const QString& t) {
    return QDateTime::fromString(t, Qt::ISODateWithMs).toUTC();
}

QSqlQuery preparar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery consulta(db);
    consulta.setForwardOnly(true);
    if (!consulta.prepare(sql))
        throw ErroSql{consulta.lastError()};
    return consulta;
}
void executar(QSqlQuery& consulta) {
    if (!consulta.exec())
        throw ErroSql{consulta.lastError()};
}
void executar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery consulta(db);
    if (!consulta.exec(sql))
        throw ErroSql{consulta.lastError()};
}

// One transaction that writes: committed by confirmar(), rolled back otherwise.
// Inside a batch, the batch's own transaction holds everything and this one does nothing.
class Transacao {
public:
    explicit Transacao(const QSqlDatabase& db, bool em_lote = false) : db_(db), feita_(em_lote) {
        if (!em_lote)
            executar(db_, dialeto().inicio_escrita);
    }
    ~Transacao() {
        if (!feita_) {
            QSqlQuery desfazer(db_);
            desfazer.exec(QStringLiteral("ROLLBACK"));
        }
    }
    Transacao(const Transacao&) = delete;
    Transacao& operator=(const Transacao&) = delete;
    void confirmar() {
        if (feita_)
            return;
        executar(db_, QStringLiteral("COMMIT"));
        feita_ = true;
    }

private:
    QSqlDatabase db_;
    bool feita_ = false;
};

// The key two prescriptions never share, and the value that orders numbers: "007" and "7" are
// the same number. Empty for no number.
struct ChaveNumero {
    QVariant chave;
    QVariant valor;
};
ChaveNumero chave_numero(const std::string& numero) {
    const QString t = q(numero).trimmed();
    if (t.isEmpty())
        return {QVariant(QMetaType::fromType<QString>()),
                QVariant(QMetaType::fromType<qlonglong>())};
    bool digitos = true;
    for (const QChar ch : t)
        digitos = digitos && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!digitos)
        return {t, QVariant(QMetaType::fromType<qlonglong>())};
    QString sem_zeros = t;
    while (sem_zeros.size() > 1 && sem_zeros.front() == QLatin1Char('0'))
        sem_zeros.remove(0, 1);
    bool cabe = false;
    const qlonglong valor = sem_zeros.size() <= 18 ? sem_zeros.toLongLong(&cabe) : 0;
    return {sem_zeros, cabe ? QVariant(valor) : QVariant(QMetaType::fromType<qlonglong>())};
}

QString hash_de(const documento::BytesImagem& bytes) {
    if (!bytes)
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes->data(), std::ssize(*bytes)),
                                 QCryptographicHash::Sha256)
            .toHex());
}

QVariant ou_nulo(const QString& t) {
    return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}

// Of everything that makes the page: the same page issued again has the same one.
QString impressao_digital(const documento::ConteudoPagina& c, const std::string& tipo,
                          const QString& logo, const QString& marca) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto juntar = [&h](std::string_view v) {
        const quint32 n = static_cast<quint32>(v.size());
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        h.addData(QByteArrayView(v.data(), std::ssize(v)));
    };
    for (const std::string* v : {&c.numero, &c.data_emissao, &c.paciente, &c.endereco_paciente,
                                 &c.descritivo, &c.assinatura, &c.especialidade, &c.documento,
                                 &c.rqe, &c.endereco_consultorio, &c.telefone_consultorio, &tipo})
        juntar(*v);
    juntar(c.duas_vias ? "2" : "1");
    juntar(logo.toStdString());
    juntar(marca.toStdString());
    // Only a page that has such values: the pages recorded before they were kept keep their
    // fingerprint.
    if (const QString extras = extras_em_json(c); extras != QStringLiteral("{}"))
        juntar(extras.toStdString());
    return QString::fromLatin1(h.result().toHex().left(32));
}

// How a number and a date are told from a name's words in the search table: a name's words hold
// only letters and digits.
const QString MARCA_NUMERO = QStringLiteral("#");
const QString MARCA_DATA = QStringLiteral("=");

// A word of a search: the range of the search table it looks up, and the same condition on the
// prescription's own columns.
struct Termo {
    QString de, ate; // palavra >= de AND palavra < ate; palavra = de when ate is empty
    QString condicao;
    QVariant valor;
};

QString na_tabela(const Termo& t) {
    return t.ate.isEmpty() ? QStringLiteral("palavra = ?")
                           : QStringLiteral("palavra >= ? AND palavra < ?");
}

// A word that matches more prescriptions than this is common: the newest list is walked
// instead of looking each one up.
constexpr int COMUM = 1000;

const QString COLUNAS_RESUMO = QStringLiteral("id, numero, data_emissao, paciente, emitida_em");
Resumo resumo_de(const QSqlQuery& c) {
    return {c.value(0).toLongLong(), s(c.value(1)), s(c.value(2)), s(c.value(3)),
            de_texto_utc(c.value(4).toString())};
}

// The smallest text greater than every text that starts with `inicio`.
QString depois_do_prefixo(QString inicio) {
    inicio.back() = QChar(inicio.back().unicode() + 1);
    return inicio;
}

// Joins PDF files, page after page, into one.
std::vector<unsigned char> juntar_pdfs(const std::vector<std::vector<unsigned char>>& pdfs) {
    fz_context* ctx = mupdf::contexto();
    pdf_document* destino = nullptr;
    pdf_document* origem = nullptr;
    pdf_graft_map* mapa = nullptr;
    fz_stream* fluxo = nullptr;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(destino);
    fz_var(origem);
    fz_var(mapa);
    fz_var(fluxo);
    fz_var(saida);
    fz_var(out);
    fz_try(ctx) {
        destino = pdf_create_document(ctx);
        for (const auto& pdf : pdfs) {
            fluxo = fz_open_memory(ctx, pdf.data(), pdf.size());
            origem = pdf_open_document_with_stream(ctx, fluxo);
            mapa = pdf_new_graft_map(ctx, destino);
            const int paginas = pdf_count_pages(ctx, origem);
            for (int i = 0; i < paginas; ++i)
                pdf_graft_mapped_page(ctx, mapa, -1, origem, i);
            pdf_drop_graft_map(ctx, mapa);
            mapa = nullptr;
            pdf_drop_document(ctx, origem);
            origem = nullptr;
            fz_drop_stream(ctx, fluxo);
            fluxo = nullptr;
        }
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        opcoes.do_garbage = 1;
        saida = fz_new_buffer(ctx, 64 * 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, destino, out, &opcoes);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_graft_map(ctx, mapa);
        pdf_drop_document(ctx, origem);
        fz_drop_stream(ctx, fluxo);
        pdf_drop_document(ctx, destino);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        saida = nullptr;
        erro.capturar(ctx);
    }
    if (erro)
        throw ErroHistorico(textos::ERRO_JUNTAR.arg(q(erro.mensagem())).toStdString());
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, saida, &dados);
    std::vector<unsigned char> pdf(dados, dados + tamanho);
    fz_drop_buffer(ctx, saida);
    return pdf;
}

std::atomic<int> conexoes{0};

// How long a busy or momentarily unreadable database is tried again when opening, on top of
// the engine's own wait for a lock.
constexpr int TENTATIVAS_ABRIR = 4;
constexpr unsigned long PAUSA_ENTRE_TENTATIVAS_MS = 250;

} // namespace

QString descrever_numero_usado(const Resumo& outra) {
    QString data = q(outra.data_emissao).trimmed();
    if (data.isEmpty())
        data = outra.emitida_em.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    const QString paciente = outra.paciente.empty() ? textos::SEM_NOME : q(outra.paciente);
    return textos::NUMERO_USADO.arg(data, paciente);
}

QString descrever(const BancoSeparado& separado) {
    if (separado.novo_nome.isEmpty())
        return textos::NAO_SEPARADO.arg(separado.original, separado.motivo, separado.erro_mover);
    return textos::SEPARADO.arg(separado.original, separado.motivo, separado.novo_nome);
}

Historico::Historico(const QString& caminho, int espera_ms)
    : caminho_(caminho), nome_conexao_(QStringLiteral("historico-%1").arg(conexoes++)),
      espera_ms_(espera_ms) {
    com_banco([] { return 0; });
}

Historico::~Historico() {
    fechar();
}

void Historico::fechar() {
    if (!aberto_)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(nome_conexao_);
    aberto_ = false;
}

void Historico::abrir() {
    if (const QString erro = preparar_arquivo(caminho_); !erro.isEmpty())
        throw ErroSql{QSqlError(erro, {}, QSqlError::ConnectionError, QStringLiteral("14"))};
    QSqlDatabase db = QSqlDatabase::addDatabase(dialeto().driver, nome_conexao_);
    aberto_ = true;
    db.setDatabaseName(caminho_);
    if (!db.open())
        throw ErroSql{db.lastError()};
    for (QString sql : dialeto().preparar_conexao)
        executar(db, sql.replace(QStringLiteral("%ESPERA%"), QString::number(espera_ms_)));

    Transacao t(db);
    if (!db.tables().contains(QStringLiteral("versao_esquema"))) {
        executar(db, QStringLiteral("CREATE TABLE versao_esquema (versao INTEGER NOT NULL)"));
        executar(db, QStringLiteral("INSERT INTO versao_esquema (versao) VALUES (0)"));
    }
    QSqlQuery c = preparar(db, QStringLiteral("SELECT versao FROM versao_esquema"));
    executar(c);
    const int versao = c.next() ? c.value(0).toInt() : 0;
    c.finish();
    if (versao > versao_atual())
        throw ErroVersao(
            textos::VERSAO_NOVA.arg(caminho_).arg(versao).arg(versao_atual()).toStdString());
    for (int v = versao; v < versao_atual(); ++v)
        for (const QString& sql : migracoes()[static_cast<std::size_t>(v)])
            executar(db, com_tipos(dialeto(), sql));
    if (versao != versao_atual()) {
        QSqlQuery u = preparar(db, QStringLiteral("UPDATE versao_esquema SET versao = ?"));
        u.addBindValue(versao_atual());
        executar(u);
    }
    t.confirmar();
}

void Historico::separar(const QString& motivo) {
    fechar();
    BancoSeparado s{caminho_, motivo, {}, {}};
    const QString base = caminho_ + textos::MARCA_ILEGIVEL +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString nome = base;
    for (int n = 2; n < 100; ++n) {
        const QString erro = arquivo::renomear(caminho_, nome);
        if (erro.isEmpty()) {
            s.novo_nome = nome;
            s.erro_mover.clear();
            break;
        }
        s.erro_mover = erro;
        if (!QFileInfo::exists(nome) && !QFileInfo(nome).isSymLink())
            break;
        nome = base + QLatin1Char('-') + QString::number(n);
    }
    if (!s.novo_nome.isEmpty()) {
        // The log holds the newest part of the damaged database: it goes with it, and must not
        // be read into the new one.
        const QStringList de = arquivos_acompanhantes(caminho_);
        const QStringList para = arquivos_acompanhantes(s.novo_nome);
        for (qsizetype i = 0; i < de.size(); ++i)
            if (QFileInfo::exists(de[i]))
                arquivo::renomear(de[i], para[i]);
    }
    separado_ = s;
    if (s.novo_nome.isEmpty())
        throw ErroHistorico(descrever(s).toStdString());
}

// Runs `f` on an open database. A database found damaged, when opening or at any statement,
// is set aside and `f` runs again on a new one, so that what was being recorded is not lost.
// One that is busy or cannot be read when opening is tried again for a moment, then reported;
// a statement that found it busy has already waited the engine's busy timeout and is reported.
template <typename F> auto Historico::com_banco(F&& f) -> decltype(f()) {
    bool separou = false;
    for (int tentativa = 0;; ++tentativa) {
        if (!aberto_) {
            try {
                abrir();
            } catch (const ErroSql& e) {
                fechar();
                const Falha falha = classificar(e.erro);
                if (falha == Falha::Danificado && !separou) {
                    separar(textos::DANIFICADO.arg(e.erro.text()));
                    separou = true;
                    continue;
                }
                if (falha == Falha::Ocupado && tentativa + 1 < TENTATIVAS_ABRIR) {
                    QThread::msleep(PAUSA_ENTRE_TENTATIVAS_MS);
                    continue;
                }
                throw ErroHistorico(textos::ERRO_ABRIR
                                        .arg(caminho_, falha == Falha::Ocupado
                                                           ? textos::OCUPADO.arg(e.erro.text())
                                                           : e.erro.text())
                                        .toStdString());
            } catch (...) {
                fechar();
                throw;
            }
        }
        try {
            return f();
        } catch (const ErroSql& e) {
            const Falha falha = classificar(e.erro);
            if (falha == Falha::Danificado && !separou) {
                separar(textos::DANIFICADO.arg(e.erro.text()));
                separou = true;
                continue;
            }
            if (falha == Falha::Ocupado)
                throw ErroHistorico(textos::OCUPADO.arg(e.erro.text()).toStdString());
            throw ErroHistorico(textos::ERRO_BANCO.arg(e.erro.text()).toStdString());
        }
    }
}

Registro Historico::registrar(const documento::ConteudoPagina& conteudo,
                              const std::string& tipo_receita, const Evento& evento) {
    const QString logo = hash_de(conteudo.logo_bytes);
    const QString marca = hash_de(conteudo.watermark_bytes);
    const QString digital = impressao_digital(conteudo, tipo_receita, logo, marca);
    const ChaveNumero numero = chave_numero(conteudo.numero);
    const QString quando = texto_utc(evento.quando);
    const QString paciente_busca = normalizar_busca(q(conteudo.paciente));

    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(db, em_lote_);
        Registro r;

        // The same page issued before: one more event of it.
        std::optional<Resumo> dono;
        if (!numero.chave.isNull()) {
            QSqlQuery c = preparar(
                db,
                QStringLiteral("SELECT %1, impressao_digital FROM receitas WHERE numero_chave = ?")
                    .arg(COLUNAS_RESUMO));
            c.addBindValue(numero.chave);
            executar(c);
            if (c.next()) {
                if (c.value(5).toString() == digital)
                    r.id = c.value(0).toLongLong();
                else
                    dono = resumo_de(c);
            }
        } else {
            QSqlQuery c = preparar(
                db, QStringLiteral("SELECT id FROM receitas WHERE impressao_digital = ? AND "
                                   "numero_chave IS NULL ORDER BY id DESC"));
            c.addBindValue(digital);
            executar(c);
            if (c.next())
                r.id = c.value(0).toLongLong();
        }

        if (r.id == 0) {
            const auto guardar_imagem = [&db](const QString& hash,
                                              const documento::BytesImagem& bytes) {
                if (hash.isEmpty())
                    return;
                QSqlQuery c =
                    preparar(db, QStringLiteral("INSERT INTO imagens (hash, bytes) "
                                                "VALUES (?, ?) ON CONFLICT (hash) DO NOTHING"));
                c.addBindValue(hash);
                c.addBindValue(QByteArray(bytes->data(), std::ssize(*bytes)));
                executar(c);
            };
            guardar_imagem(logo, conteudo.logo_bytes);
            if (marca != logo)
                guardar_imagem(marca, conteudo.watermark_bytes);

            QSqlQuery c = preparar(
                db,
                QStringLiteral(
                    "INSERT INTO receitas (numero, numero_chave, numero_valor, data_emissao, "
                    "paciente, paciente_busca, endereco_paciente, descritivo, assinatura, "
                    "especialidade, documento, rqe, endereco_consultorio, telefone_consultorio, "
                    "duas_vias, tipo_receita, logo_path, watermark_path, logo_hash, "
                    "watermark_hash, emitida_em, impressao_digital, extras) VALUES (?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
            c.addBindValue(q(conteudo.numero));
            // A number already used stays on the page, not in the unique key.
            c.addBindValue(dono ? QVariant(QMetaType::fromType<QString>()) : numero.chave);
            c.addBindValue(numero.valor);
            c.addBindValue(q(conteudo.data_emissao));
            c.addBindValue(q(conteudo.paciente));
            c.addBindValue(paciente_busca);
            c.addBindValue(q(conteudo.endereco_paciente));
            c.addBindValue(q(conteudo.descritivo));
            c.addBindValue(q(conteudo.assinatura));
            c.addBindValue(q(conteudo.especialidade));
            c.addBindValue(q(conteudo.documento));
            c.addBindValue(q(conteudo.rqe));
            c.addBindValue(q(conteudo.endereco_consultorio));
            c.addBindValue(q(conteudo.telefone_consultorio));
            c.addBindValue(conteudo.duas_vias ? 1 : 0);
            c.addBindValue(ou_nulo(q(tipo_receita)));
            c.addBindValue(q(conteudo.logo_path));
            c.addBindValue(q(conteudo.watermark_path));
            c.addBindValue(ou_nulo(logo));
            c.addBindValue(ou_nulo(marca));
            c.addBindValue(quando);
            c.addBindValue(digital);
            c.addBindValue(extras_em_json(conteudo));
            executar(c);
            if (!c.next())
                throw ErroSql{c.lastError()};
            r.id = c.value(0).toLongLong();
            r.nova = true;
            r.numero_ja_usado = dono;

            QStringList palavras = paciente_busca.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            palavras.removeDuplicates();
            if (!numero.chave.isNull())
                palavras << MARCA_NUMERO + numero.chave.toString();
            if (const QString data = q(conteudo.data_emissao).trimmed(); !data.isEmpty())
                palavras << MARCA_DATA + data;
            QSqlQuery w = preparar(
                db, QStringLiteral("INSERT INTO palavras (palavra, receita_id) VALUES (?, ?)"));
            for (const QString& palavra : palavras) {
                w.addBindValue(palavra);
                w.addBindValue(qlonglong(r.id));
                executar(w);
            }

            if (!paciente_busca.isEmpty()) {
                QSqlQuery p = preparar(
                    db, QStringLiteral(
                            "INSERT INTO pacientes (nome_busca, nome, endereco, ultima_em) VALUES "
                            "(?, ?, ?, ?) ON CONFLICT (nome_busca) DO UPDATE SET nome = "
                            "excluded.nome, endereco = excluded.endereco, ultima_em = "
                            "excluded.ultima_em WHERE excluded.ultima_em >= pacientes.ultima_em"));
                p.addBindValue(paciente_busca);
                p.addBindValue(q(conteudo.paciente));
                p.addBindValue(q(conteudo.endereco_paciente));
                p.addBindValue(quando);
                executar(p);
            }
        } else {
            r.nova = false;
        }

        QSqlQuery e = preparar(db, QStringLiteral("INSERT INTO eventos (receita_id, quando, tipo, "
                                                  "destino) VALUES (?, ?, ?, ?)"));
        e.addBindValue(qlonglong(r.id));
        e.addBindValue(quando);
        e.addBindValue(nome_do_tipo(evento.tipo));
        e.addBindValue(q(evento.destino));
        executar(e);
        t.confirmar();
        return r;
    });
}

void Historico::em_lote(const std::function<void()>& f) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(db);
        em_lote_ = true;
        try {
            f();
        } catch (...) {
            em_lote_ = false;
            throw;
        }
        em_lote_ = false;
        t.confirmar();
        return 0;
    });
}

void Historico::registrar_evento(std::int64_t id, const Evento& evento) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(db);
        QSqlQuery existe = preparar(db, QStringLiteral("SELECT id FROM receitas WHERE id = ?"));
        existe.addBindValue(qlonglong(id));
        executar(existe);
        if (!existe.next())
            throw ErroHistorico(textos::RECEITA_AUSENTE.arg(id).toStdString());
        QSqlQuery e = preparar(db, QStringLiteral("INSERT INTO eventos (receita_id, quando, tipo, "
                                                  "destino) VALUES (?, ?, ?, ?)"));
        e.addBindValue(qlonglong(id));
        e.addBindValue(texto_utc(evento.quando));
        e.addBindValue(nome_do_tipo(evento.tipo));
        e.addBindValue(q(evento.destino));
        executar(e);
        t.confirmar();
        return 0;
    });
}

Receita Historico::ler(std::int64_t id) {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        QSqlQuery c = preparar(
            db, QStringLiteral(
                    "SELECT numero, data_emissao, paciente, endereco_paciente, descritivo, "
                    "assinatura, especialidade, documento, rqe, endereco_consultorio, "
                    "telefone_consultorio, duas_vias, tipo_receita, logo_path, watermark_path, "
                    "logo_hash, watermark_hash, emitida_em, extras FROM receitas WHERE id = ?"));
        c.addBindValue(qlonglong(id));
        executar(c);
        if (!c.next())
            throw ErroHistorico(textos::RECEITA_AUSENTE.arg(id).toStdString());
        Receita r;
        r.id = id;
        documento::ConteudoPagina& p = r.conteudo;
        std::string* campos[] = {&p.numero,
                                 &p.data_emissao,
                                 &p.paciente,
                                 &p.endereco_paciente,
                                 &p.descritivo,
                                 &p.assinatura,
                                 &p.especialidade,
                                 &p.documento,
                                 &p.rqe,
                                 &p.endereco_consultorio,
                                 &p.telefone_consultorio};
        int i = 0;
        for (std::string* campo : campos)
            *campo = s(c.value(i++));
        p.duas_vias = c.value(11).toInt() != 0;
        r.tipo_receita = s(c.value(12));
        // The page is drawn from the values alone: its kind of sheet is one of them.
        p.tipo_receita = r.tipo_receita;
        p.logo_path = s(c.value(13));
        p.watermark_path = s(c.value(14));
        const QString hash_logo = c.value(15).toString();
        const QString hash_marca = c.value(16).toString();
        r.emitida_em = de_texto_utc(c.value(17).toString());
        ler_extras(c.value(18).toString(), p);
        c.finish();

        const auto imagem = [&db](const QString& hash) -> documento::BytesImagem {
            QSqlQuery i = preparar(db, QStringLiteral("SELECT bytes FROM imagens WHERE hash = ?"));
            i.addBindValue(hash);
            executar(i);
            if (!i.next())
                throw ErroHistorico(textos::RECEITA_AUSENTE.arg(hash).toStdString());
            return std::make_shared<const std::string>(i.value(0).toByteArray().toStdString());
        };
        // A page issued without an image is drawn again without it, whatever its path names
        // today.
        if (hash_logo.isEmpty())
            p.logo_path.clear();
        else
            p.logo_bytes = imagem(hash_logo);
        if (hash_marca.isEmpty())
            p.watermark_path.clear();
        else
            p.watermark_bytes = hash_marca == hash_logo ? p.logo_bytes : imagem(hash_marca);

        QSqlQuery e = preparar(db, QStringLiteral("SELECT tipo, destino, quando FROM eventos "
                                                  "WHERE receita_id = ? ORDER BY id"));
        e.addBindValue(qlonglong(id));
        executar(e);
        while (e.next())
            r.eventos.push_back({tipo_de_nome(e.value(0).toString()), s(e.value(1)),
                                 de_texto_utc(e.value(2).toString())});
        return r;
    });
}

std::string Historico::proximo_numero() {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT MAX(numero_valor) FROM receitas"));
        executar(c);
        const qlonglong maior = c.next() && !c.value(0).isNull() ? c.value(0).toLongLong() : 0;
        return std::to_string(maior + 1);
    });
}

std::optional<Resumo> Historico::numero_usado(const std::string& numero) {
    const ChaveNumero chave = chave_numero(numero);
    if (chave.chave.isNull())
        return std::nullopt;
    return com_banco([&]() -> std::optional<Resumo> {
        QSqlQuery c = preparar(
            QSqlDatabase::database(nome_conexao_, false),
            QStringLiteral("SELECT %1 FROM receitas WHERE numero_chave = ?").arg(COLUNAS_RESUMO));
        c.addBindValue(chave.chave);
        executar(c);
        if (!c.next())
            return std::nullopt;
        return resumo_de(c);
    });
}

std::optional<long long> Historico::maior_numero() {
    return com_banco([&]() -> std::optional<long long> {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT MAX(numero_valor) FROM receitas"));
        executar(c);
        if (!c.next() || c.value(0).isNull())
            return std::nullopt;
        return c.value(0).toLongLong();
    });
}

std::optional<Resumo> Historico::numero_de_outra(const documento::ConteudoPagina& conteudo) {
    const ChaveNumero chave = chave_numero(conteudo.numero);
    if (chave.chave.isNull())
        return std::nullopt;
    return com_banco([&]() -> std::optional<Resumo> {
        QSqlQuery c = preparar(
            QSqlDatabase::database(nome_conexao_, false),
            QStringLiteral("SELECT %1, numero, paciente, endereco_paciente, descritivo, "
                           "assinatura, especialidade, documento, rqe, endereco_consultorio, "
                           "telefone_consultorio, data_emissao, duas_vias, tipo_receita, extras "
                           "FROM receitas WHERE numero_chave = ?")
                .arg(COLUNAS_RESUMO));
        c.addBindValue(chave.chave);
        executar(c);
        if (!c.next())
            return std::nullopt;
        const documento::ConteudoPagina& p = conteudo;
        const std::string* valores[] = {&p.numero,
                                        &p.paciente,
                                        &p.endereco_paciente,
                                        &p.descritivo,
                                        &p.assinatura,
                                        &p.especialidade,
                                        &p.documento,
                                        &p.rqe,
                                        &p.endereco_consultorio,
                                        &p.telefone_consultorio,
                                        &p.data_emissao};
        int i = 5;
        bool igual = true;
        for (const std::string* v : valores)
            igual = igual && s(c.value(i++)) == *v;
        igual = igual && (c.value(16).toInt() != 0) == p.duas_vias &&
                s(c.value(17)) == p.tipo_receita && c.value(18).toString() == extras_em_json(p);
        if (igual)
            return std::nullopt;
        return resumo_de(c);
    });
}

// Each word of the term is looked up in the search table. When one of them is rare, its few
// prescriptions are read and the other words checked on them; when all are common, the newest
// prescriptions are walked (on an index that holds what the words are checked against) until
// enough match, which is soon.
std::vector<Resumo> Historico::buscar(const QString& termo, int limite) {
    std::vector<Termo> termos;
    for (const QString& parte : termo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool so_data = std::all_of(parte.begin(), parte.end(), [](QChar ch) {
            return ch.isDigit() || ch == QLatin1Char('/');
        });
        if (so_data && parte.contains(QLatin1Char('/'))) {
            const QString de = MARCA_DATA + parte;
            termos.push_back({de, depois_do_prefixo(de), QStringLiteral("data_emissao LIKE ?"),
                              parte + QLatin1Char('%')});
        } else if (so_data) {
            const QString chave = chave_numero(parte.toStdString()).chave.toString();
            const QString de = MARCA_NUMERO + chave;
            termos.push_back({de, {}, QStringLiteral("numero_chave = ?"), chave});
        } else {
            // Only letters and digits are left: no word can hold a wildcard.
            for (const QString& palavra : palavras_busca(parte))
                termos.push_back({palavra, depois_do_prefixo(palavra),
                                  QStringLiteral("paciente_busca LIKE ?"),
                                  QStringLiteral("% ") + palavra + QLatin1Char('%')});
        }
    }

    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        // The rarest word, if any is rare.
        std::optional<std::size_t> rara;
        qlonglong menos = COMUM;
        for (std::size_t i = 0; i < termos.size(); ++i) {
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
        if (rara) {
            condicoes << QStringLiteral("id IN (%1)").arg(na_lista(termos[*rara]));
            for (std::size_t i = 0; i < termos.size(); ++i) {
                if (i == *rara)
                    continue;
                condicoes << termos[i].condicao;
                valores << termos[i].valor;
            }
        } else if (termos.size() > 1) {
            // Common words whose meeting may be rare: the table tells which prescriptions
            // hold them all, faster than walking the newest until enough match.
            QStringList conjuntos;
            for (const Termo& t : termos)
                conjuntos << na_lista(t);
            condicoes
                << QStringLiteral("id IN (%1)").arg(conjuntos.join(QStringLiteral(" INTERSECT ")));
        } else {
            for (const Termo& t : termos) {
                condicoes << t.condicao;
                valores << t.valor;
            }
        }
        QString sql = QStringLiteral("SELECT %1 FROM receitas").arg(COLUNAS_RESUMO);
        if (!condicoes.isEmpty())
            sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY emitida_em DESC, id DESC LIMIT ?");
        QSqlQuery c = preparar(db, sql);
        for (const QVariant& v : valores)
            c.addBindValue(v);
        c.addBindValue(limite);
        executar(c);
        std::vector<Resumo> lista;
        while (c.next())
            lista.push_back(resumo_de(c));
        return lista;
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
                                   .arg(COLUNAS_RESUMO));
        c.addBindValue(chave);
        executar(c);
        std::vector<Resumo> lista;
        while (c.next())
            lista.push_back(resumo_de(c));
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

void Historico::salvar_modelo(const std::string& nome, const std::string& texto) {
    const QString n = q(nome).trimmed();
    if (n.isEmpty())
        throw ErroHistorico(textos::MODELO_SEM_NOME.toStdString());
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(db);
        QSqlQuery c = preparar(
            db, QStringLiteral("INSERT INTO modelos (nome, nome_busca, texto, alterado_em) VALUES "
                               "(?, ?, ?, ?) ON CONFLICT (nome) DO UPDATE SET texto = "
                               "excluded.texto, alterado_em = excluded.alterado_em"));
        c.addBindValue(n);
        c.addBindValue(normalizar_busca(n));
        c.addBindValue(q(texto));
        c.addBindValue(texto_utc({}));
        executar(c);
        t.confirmar();
        return 0;
    });
}

bool Historico::existe_modelo(const std::string& nome) {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT 1 FROM modelos WHERE nome = ?"));
        c.addBindValue(q(nome).trimmed());
        executar(c);
        return c.next();
    });
}

void Historico::renomear_modelo(const std::string& de, const std::string& para) {
    const QString novo = q(para).trimmed();
    if (novo.isEmpty())
        throw ErroHistorico(textos::MODELO_SEM_NOME.toStdString());
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(db);
        if (novo != q(de)) {
            QSqlQuery existe = preparar(db, QStringLiteral("SELECT 1 FROM modelos WHERE nome = ?"));
            existe.addBindValue(novo);
            executar(existe);
            if (existe.next())
                throw ErroHistorico(textos::MODELO_EXISTE.arg(novo).toStdString());
        }
        QSqlQuery c = preparar(
            db, QStringLiteral("UPDATE modelos SET nome = ?, nome_busca = ? WHERE nome = ?"));
        c.addBindValue(novo);
        c.addBindValue(normalizar_busca(novo));
        c.addBindValue(q(de));
        executar(c);
        if (c.numRowsAffected() < 1)
            throw ErroHistorico(textos::MODELO_AUSENTE.arg(q(de)).toStdString());
        t.confirmar();
        return 0;
    });
}

void Historico::excluir_modelo(const std::string& nome) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(db);
        QSqlQuery c = preparar(db, QStringLiteral("DELETE FROM modelos WHERE nome = ?"));
        c.addBindValue(q(nome));
        executar(c);
        if (c.numRowsAffected() < 1)
            throw ErroHistorico(textos::MODELO_AUSENTE.arg(q(nome)).toStdString());
        t.confirmar();
        return 0;
    });
}

std::vector<Modelo> Historico::modelos(const QString& filtro) {
    QString sql = QStringLiteral("SELECT nome, texto FROM modelos");
    QVariantList valores;
    QStringList condicoes;
    for (const QString& palavra : palavras_busca(filtro)) {
        condicoes << QStringLiteral("nome_busca LIKE ?");
        valores << QVariant(QStringLiteral("% ") + palavra + QLatin1Char('%'));
    }
    if (!condicoes.isEmpty())
        sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY nome_busca, nome");
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false), sql);
        for (const QVariant& v : valores)
            c.addBindValue(v);
        executar(c);
        std::vector<Modelo> lista;
        while (c.next())
            lista.push_back({s(c.value(0)), s(c.value(1))});
        return lista;
    });
}

void Historico::copiar_para(const QString& destino) {
    const QFileInfo info(destino);
    // Beside the target, so that taking its name is a rename on the same disk.
    const QString parcial = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                            QStringLiteral(".parcial-%1").arg(QCoreApplication::applicationPid());
    QFile::remove(parcial);
    try {
        com_banco([&] {
            QSqlQuery c =
                preparar(QSqlDatabase::database(nome_conexao_, false), dialeto().copiar_para);
            c.addBindValue(parcial);
            executar(c);
            return 0;
        });
    } catch (const ErroHistorico& e) {
        QFile::remove(parcial);
        throw ErroHistorico(
            textos::ERRO_COPIA.arg(destino, QString::fromUtf8(e.what())).toStdString());
    }
    QFile::setPermissions(parcial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::error_code erro;
    std::filesystem::rename(std::filesystem::path(parcial.toStdU16String()),
                            std::filesystem::path(destino.toStdU16String()), erro);
    if (erro) {
        QFile::remove(parcial);
        throw ErroHistorico(
            textos::ERRO_COPIA.arg(destino, QString::fromLocal8Bit(erro.message().c_str()))
                .toStdString());
    }
}

} // namespace medifolha::historico
