#include "historico/esquema.h"

namespace medifolha::historico {

const std::vector<QStringList>& migracoes() {
    static const std::vector<QStringList> passos = {
        // 1: prescriptions, their events, their images, the patients known, the text models.
        {
            // Each image once, by the SHA-256 of its file's bytes.
            QStringLiteral("CREATE TABLE imagens ("
                           " hash CHAR(64) PRIMARY KEY,"
                           " bytes %BYTES% NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE receitas ("
                " id %ID%,"
                // As typed, and the key two prescriptions never share: digits without
                // leading zeros, or the trimmed text; NULL for no number, or for a number
                // already used that was issued anyway.
                " numero VARCHAR(200) NOT NULL,"
                " numero_chave VARCHAR(200) UNIQUE,"
                " numero_valor BIGINT,"
                " data_emissao VARCHAR(200) NOT NULL,"
                " paciente TEXT NOT NULL,"
                " paciente_busca TEXT %C% NOT NULL,"
                " endereco_paciente TEXT NOT NULL,"
                " descritivo TEXT NOT NULL,"
                " assinatura TEXT NOT NULL,"
                " especialidade TEXT NOT NULL,"
                " documento TEXT NOT NULL,"
                " rqe TEXT NOT NULL,"
                " endereco_consultorio TEXT NOT NULL,"
                " telefone_consultorio TEXT NOT NULL,"
                " duas_vias SMALLINT NOT NULL,"
                // NULL for the simple sheet.
                " tipo_receita VARCHAR(64),"
                // Paths as they were, for the record; the page is drawn from the bytes.
                " logo_path TEXT NOT NULL,"
                " watermark_path TEXT NOT NULL,"
                " logo_hash CHAR(64) REFERENCES imagens (hash),"
                " watermark_hash CHAR(64) REFERENCES imagens (hash),"
                // UTC, ISO 8601 with milliseconds: sorts as text.
                " emitida_em VARCHAR(24) %C% NOT NULL,"
                // Of the values and images: the same page issued again is one prescription.
                " impressao_digital CHAR(32) NOT NULL)"),
            // The history's list walks this backwards and filters on the index alone.
            QStringLiteral("CREATE INDEX receitas_recentes ON receitas"
                           " (emitida_em, paciente_busca, numero_chave, data_emissao)"),
            QStringLiteral("CREATE INDEX receitas_valor ON receitas (numero_valor)"),
            // What a search looks up: each word of the patient's name without accents or case,
            // "#" and the number's key, "=" and the issue date as typed.
            QStringLiteral("CREATE TABLE palavras ("
                           " palavra VARCHAR(400) %C% NOT NULL,"
                           " receita_id BIGINT NOT NULL REFERENCES receitas (id))"),
            QStringLiteral("CREATE INDEX palavras_busca ON palavras (palavra, receita_id)"),
            QStringLiteral("CREATE INDEX receitas_digital ON receitas (impressao_digital)"),
            QStringLiteral("CREATE TABLE eventos ("
                           " id %ID%,"
                           " receita_id BIGINT NOT NULL REFERENCES receitas (id),"
                           " quando VARCHAR(24) NOT NULL,"
                           " tipo VARCHAR(16) NOT NULL,"
                           " destino TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX eventos_receita ON eventos (receita_id)"),
            // One row a patient (by the name without accents or case): the name and address
            // of the last prescription, for the name's completion.
            QStringLiteral("CREATE TABLE pacientes ("
                           " nome_busca VARCHAR(400) %C% PRIMARY KEY,"
                           " nome TEXT NOT NULL,"
                           " endereco TEXT NOT NULL,"
                           " ultima_em VARCHAR(24) NOT NULL)"),
            QStringLiteral("CREATE TABLE modelos ("
                           " nome VARCHAR(200) PRIMARY KEY,"
                           " nome_busca VARCHAR(400) %C% NOT NULL,"
                           " texto TEXT NOT NULL,"
                           " alterado_em VARCHAR(24) NOT NULL)"),
            QStringLiteral("CREATE INDEX modelos_busca ON modelos (nome_busca)"),
        },
        // 2: the page's values that have no column of their own (extras.cpp names them), and a
        // patient's last prescription found at once.
        {
            QStringLiteral("ALTER TABLE receitas ADD COLUMN extras TEXT NOT NULL DEFAULT '{}'"),
            QStringLiteral(
                "CREATE INDEX receitas_paciente ON receitas (paciente_busca, emitida_em)"),
        },
        // 3: what the history on a server needs. Every prescription and event has an origin
        // (a UUID made where it was first recorded) by which it is sent exactly once; numbers
        // reserved for a page about to be issued; and, in the local history, what waits to be
        // sent, in order: a prescription recorded here (with its events), or an event of a
        // prescription that lives on the server (its values here).
        {
            QStringLiteral("ALTER TABLE receitas ADD COLUMN origem VARCHAR(36)"),
            QStringLiteral("UPDATE receitas SET origem = %ORIGEM_NOVA% WHERE origem IS NULL"),
            QStringLiteral("CREATE UNIQUE INDEX receitas_origem ON receitas (origem)"),
            QStringLiteral("ALTER TABLE eventos ADD COLUMN origem VARCHAR(36)"),
            QStringLiteral("UPDATE eventos SET origem = %ORIGEM_NOVA% WHERE origem IS NULL"),
            QStringLiteral("CREATE UNIQUE INDEX eventos_origem ON eventos (origem)"),
            // Held by one open history (sessao) until expira_em, on the engine's clock.
            QStringLiteral("CREATE TABLE reservas ("
                           " numero_chave VARCHAR(200) PRIMARY KEY,"
                           " numero_valor BIGINT,"
                           " sessao VARCHAR(36) NOT NULL,"
                           " expira_em BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX reservas_valor ON reservas (numero_valor)"),
            QStringLiteral("CREATE TABLE envios_pendentes ("
                           " id %ID%,"
                           " origem VARCHAR(36) NOT NULL UNIQUE,"
                           // 'receita' or 'evento'
                           " tipo VARCHAR(16) NOT NULL,"
                           " receita_origem VARCHAR(36) NOT NULL,"
                           " quando VARCHAR(24),"
                           " tipo_evento VARCHAR(16),"
                           " destino TEXT)"),
        },
        // 4: the send queue keeps, for each row, how often the server refused it and why; a
        // row refused too often is set aside (separado) and the rest goes on. And the numbers
        // the server reserved for this computer, which it issues from while the server is away.
        {
            QStringLiteral(
                "ALTER TABLE envios_pendentes ADD COLUMN tentativas INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE envios_pendentes ADD COLUMN ultimo_erro TEXT"),
            QStringLiteral(
                "ALTER TABLE envios_pendentes ADD COLUMN separado INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("CREATE TABLE bloco_numeros ("
                           " numero_valor BIGINT PRIMARY KEY,"
                           " sessao VARCHAR(36) NOT NULL)"),
        },
        // 5: documents other than prescriptions number on a sequence of their own, named in
        // `sequencia` ('' for the prescriptions'); their key starts with a blank and that name
        // (see chave_numero), so the unique key holds them apart as it stands. The blocks of
        // numbers are the prescriptions' only.
        {
            QStringLiteral(
                "ALTER TABLE receitas ADD COLUMN sequencia VARCHAR(64) NOT NULL DEFAULT ''"),
            QStringLiteral("CREATE INDEX receitas_sequencia ON receitas (sequencia, numero_valor)"),
            QStringLiteral(
                "ALTER TABLE reservas ADD COLUMN sequencia VARCHAR(64) NOT NULL DEFAULT ''"),
            QStringLiteral("CREATE INDEX reservas_sequencia ON reservas (sequencia, numero_valor)"),
        },
    };
    return passos;
}

} // namespace medifolha::historico
