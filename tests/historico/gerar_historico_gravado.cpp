// Makes the recorded history the tests open as a file written by an earlier run of the
// program (test_historico_gravado.cpp), and what was read from it when it was made. Usage:
//     gerar_historico_gravado FOLDER
// Writes FOLDER/historico_2027_01.sqlite (one file: its journal checkpointed into it) and
// FOLDER/historico_2027_01.json. Built with the tests and never run by them: the files it made
// are kept in tests/historico/dados, and making them again with a later program would pin
// that program's behaviour instead of the one the files come from.
#include "document/pagina.h"
#include "historico/historico.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace medifolha;
using historico::Evento;
using nlohmann::json;

QDateTime em(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

std::string hash_da_pagina(const documento::ConteudoPagina& c) {
    const std::vector<unsigned char> pdf = documento::compor_pagina(c);
    return QCryptographicHash::hash(QByteArrayView(pdf.data(), static_cast<qsizetype>(pdf.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A small PNG: a gradient with a band, a few KB.
documento::BytesImagem imagem(int largura, int altura, QColor de, QColor para) {
    QImage img(largura, altura, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QLinearGradient g(0, 0, largura, altura);
    g.setColorAt(0, de);
    g.setColorAt(1, para);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, largura - 4, altura - 4));
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawRect(QRectF(0, altura * 0.4, largura, altura * 0.2));
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return std::make_shared<const std::string>(bytes.toStdString());
}

documento::ConteudoPagina base(std::string numero, std::string data, std::string paciente,
                               std::string descritivo) {
    documento::ConteudoPagina c;
    c.numero = std::move(numero);
    c.data_emissao = std::move(data);
    c.paciente = std::move(paciente);
    c.descritivo = std::move(descritivo);
    c.assinatura = "Dra. Ana Lúcia Ferreira";
    c.especialidade = "Clínica médica";
    c.documento = "CRM-SP 123456";
    c.endereco_consultorio = "Av. Brasil, 500\nSala 3 — São Paulo";
    c.telefone_consultorio = "(11) 5555-0000";
    return c;
}

struct Emissao {
    documento::ConteudoPagina conteudo;
    std::vector<Evento> eventos; // the first records the page, the others are reprints
};

const char* nome_do_tipo(Evento::Tipo t) {
    switch (t) {
    case Evento::Tipo::Salvo:
        return "salvo";
    case Evento::Tipo::Impresso:
        return "impresso";
    case Evento::Tipo::Assinado:
        return "assinado";
    }
    return "";
}

json resumos(const std::vector<historico::Resumo>& lista) {
    json r = json::array();
    for (const historico::Resumo& s : lista)
        r.push_back({{"id", s.id},
                     {"numero", s.numero},
                     {"paciente", s.paciente},
                     {"data_emissao", s.data_emissao},
                     {"emitida_em", s.emitida_em.toString(Qt::ISODate).toStdString()}});
    return r;
}

std::vector<Emissao> emissoes() {
    std::vector<Emissao> e;
    const auto logo = imagem(160, 80, QColor(20, 90, 160), QColor(40, 170, 120));
    const auto marca = imagem(200, 200, QColor(200, 200, 230), QColor(230, 210, 200));

    // The simple sheet, saved and then printed.
    e.push_back(
        {base("1", "03/01/2027", "José Antônio da Conceição",
              "Dipirona 500 mg\nTomar 1 comprimido de 6/6 h se dor ou febre"),
         {{Evento::Tipo::Salvo, "/home/ana/Receitas/receita-1.pdf", em("2027-01-03T12:00:00Z")},
          {Evento::Tipo::Impresso, "HP_LaserJet", em("2027-01-03T12:01:30Z")}}});
    // Two copies.
    {
        auto c = base("2", "03/01/2027", "Maria da Glória Araújo",
                      "Losartana 50 mg\nTomar 1 comprimido pela manhã\nUso contínuo");
        c.duas_vias = true;
        e.push_back({c, {{Evento::Tipo::Impresso, "HP_LaserJet", em("2027-01-03T13:15:00Z")}}});
    }
    // An antimicrobial, numbered with leading zeros.
    {
        auto c = base("007", "03/01/2027", "Ângela Müller",
                      "Amoxicilina 500 mg ........ 21 cápsulas\nTomar 1 cápsula de 8/8 h por 7 "
                      "dias");
        c.tipo_receita = "antimicrobiano";
        c.idade = "34 anos";
        c.sexo = "Feminino";
        c.endereco_paciente = "Rua das Acácias, 12";
        e.push_back({c,
                     {{Evento::Tipo::Salvo, "/home/ana/Receitas/receita-007.pdf",
                       em("2027-01-03T14:00:00Z")}}});
    }
    // Special control: CPF, address, the institution.
    {
        auto c = base("8", "04/01/2027", "João Luís Gonçalves",
                      "Clonazepam 2 mg ........ 30 comprimidos (trinta)\nTomar 1 comprimido à "
                      "noite");
        c.tipo_receita = "controle_especial";
        c.cpf = "529.982.247-25";
        c.endereco_paciente = "Rua São Bento, 45, ap. 12\nCentro — São Paulo/SP";
        c.idade = "52 anos";
        c.sexo = "Masculino";
        c.instituicao = "Clínica Saúde & Vida";
        c.instituicao_registro = "CNPJ 12.345.678/0001-95";
        c.rqe = "9876";
        e.push_back({c, {{Evento::Tipo::Impresso, "Brother_HL", em("2027-01-04T09:10:00Z")}}});
    }
    // Made to be signed, and saved signed.
    {
        auto c = base("9", "04/01/2027", "Conceição Nogueira",
                      "Vitamina D 50.000 UI\nTomar 1 cápsula por semana durante 8 semanas");
        c.assinada_digitalmente = true;
        e.push_back({c,
                     {{Evento::Tipo::Assinado, "/home/ana/Receitas/receita-9-assinada.pdf",
                       em("2027-01-04T09:30:00Z")}}});
    }
    // The logo and the watermark; saved, printed, printed again.
    {
        auto c = base("10", "04/01/2027", "Érica Simões",
                      "Omeprazol 20 mg\nTomar 1 cápsula em "
                      "jejum");
        c.logo_path = "/home/ana/Imagens/logo.png";
        c.watermark_path = "/home/ana/Imagens/marca-d'água.png";
        c.logo_bytes = logo;
        c.watermark_bytes = marca;
        e.push_back({c,
                     {{Evento::Tipo::Salvo, "/home/ana/Receitas/receita-10.pdf",
                       em("2027-01-04T10:00:00Z")},
                      {Evento::Tipo::Impresso, "HP_LaserJet", em("2027-01-04T10:00:40Z")},
                      {Evento::Tipo::Impresso, "Brother_HL", em("2027-01-04T15:20:00Z")}}});
    }
    // No number.
    e.push_back({base("", "04/01/2027", "Luís Gonçalves Pereira",
                      "Paracetamol 750 mg\nTomar 1 "
                      "comprimido de 8/8 h"),
                 {{Evento::Tipo::Impresso, "HP_LaserJet", em("2027-01-04T11:45:00Z")}}});
    return e;
}

void gerar(const QString& pasta) {
    const QString banco = QDir(pasta).filePath(QStringLiteral("historico_2027_01.sqlite"));
    const QString esperado = QDir(pasta).filePath(QStringLiteral("historico_2027_01.json"));
    for (const QString& antigo :
         {banco, banco + QStringLiteral("-wal"), banco + QStringLiteral("-shm"), esperado})
        QFile::remove(antigo);

    json paginas = json::array();
    json r;
    {
        historico::Historico h(banco);
        for (const Emissao& e : emissoes()) {
            // As the window does: the number reserved first, recording takes it over.
            if (h.reservar_numero(e.conteudo) != e.conteudo.numero)
                throw std::runtime_error("número não reservado como pedido: " + e.conteudo.numero);
            const historico::Registro reg =
                h.registrar(e.conteudo, e.conteudo.tipo_receita, e.eventos.front());
            if (!reg.nova || reg.numero_ja_usado)
                throw std::runtime_error("página não registrada como nova");
            for (std::size_t i = 1; i < e.eventos.size(); ++i)
                h.registrar_evento(reg.id, e.eventos[i]);

            const historico::Receita lida = h.ler(reg.id);
            const std::string hash = hash_da_pagina(lida.conteudo);
            // The page read back draws the bytes the page issued did.
            if (hash != hash_da_pagina(e.conteudo))
                throw std::runtime_error("página lida de volta difere da emitida");
            json eventos = json::array();
            for (const Evento& ev : lida.eventos)
                eventos.push_back({{"tipo", nome_do_tipo(ev.tipo)},
                                   {"destino", ev.destino},
                                   {"quando", ev.quando.toString(Qt::ISODate).toStdString()}});
            paginas.push_back(
                {{"id", reg.id},
                 {"numero", lida.conteudo.numero},
                 {"paciente", lida.conteudo.paciente},
                 {"tipo_receita", lida.tipo_receita},
                 {"duas_vias", lida.conteudo.duas_vias},
                 {"assinada_digitalmente", lida.conteudo.assinada_digitalmente},
                 {"cpf", lida.conteudo.cpf},
                 {"instituicao", lida.conteudo.instituicao},
                 {"logo_bytes", lida.conteudo.logo_bytes ? lida.conteudo.logo_bytes->size() : 0},
                 {"watermark_bytes",
                  lida.conteudo.watermark_bytes ? lida.conteudo.watermark_bytes->size() : 0},
                 {"emitida_em", lida.emitida_em.toString(Qt::ISODate).toStdString()},
                 {"eventos", eventos},
                 {"sha256_pagina", hash}});
        }
        h.salvar_modelo("Amoxicilina adulto",
                        "Amoxicilina 500 mg ........ 21 cápsulas\nTomar 1 cápsula de 8/8 h");
        h.salvar_modelo("Dipirona gotas", "Dipirona 500 mg/mL\nTomar 40 gotas de 6/6 h se dor");

        r["paginas"] = paginas;
        json buscas = json::object();
        for (const char* termo : {"angela", "ANGELA", "conceicao", "goncalves", "7", "007", "10",
                                  "04/01/2027", "03/01", "maria 2", "joao 8", ""})
            buscas[termo] = resumos(h.buscar(QString::fromUtf8(termo)));
        r["buscas"] = buscas;
        json completar = json::object();
        for (const char* inicio : {"jo", "lu", "ange"}) {
            json nomes = json::array();
            for (const historico::Paciente& p : h.completar_paciente(QString::fromUtf8(inicio)))
                nomes.push_back({{"nome", p.nome}, {"endereco", p.endereco}});
            completar[inicio] = nomes;
        }
        r["completar_paciente"] = completar;
        r["proximo_numero"] = h.proximo_numero();
        r["maior_numero"] = h.maior_numero().value_or(0);
        json modelos = json::array();
        for (const historico::Modelo& m : h.modelos())
            modelos.push_back({{"nome", m.nome}, {"texto", m.texto}});
        r["modelos"] = modelos;
    }

    // The journal checkpointed into the file: one file, as a copy taken of a closed history.
    {
        const QString nome = QStringLiteral("checkpoint");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
            db.setDatabaseName(banco);
            if (!db.open())
                throw std::runtime_error("banco não abre para o checkpoint");
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                throw std::runtime_error("checkpoint falhou");
            db.close();
        }
        QSqlDatabase::removeDatabase(nome);
    }
    for (const char* sufixo : {"-wal", "-shm"}) {
        if (QFileInfo::exists(banco + QString::fromLatin1(sufixo)))
            throw std::runtime_error("o diário ficou ao lado do banco");
    }

    // One more page on a copy, as the test records it: the number it takes and the next one.
    {
        const QString copia = QDir(pasta).filePath(QStringLiteral("copia.sqlite"));
        QFile::remove(copia);
        if (!QFile::copy(banco, copia))
            throw std::runtime_error("cópia falhou");
        {
            historico::Historico h(copia);
            auto c = base(h.proximo_numero(), "05/01/2027", "Paciente Novo", "Soro fisiológico");
            c.numero = h.reservar_numero(c);
            h.registrar(c, {}, {Evento::Tipo::Impresso, "HP_LaserJet", em("2027-01-05T08:00:00Z")});
            r["mais_uma"] = {{"numero", c.numero}, {"proximo_numero", h.proximo_numero()}};
        }
        for (const char* sufixo : {"", "-wal", "-shm"})
            QFile::remove(copia + QString::fromLatin1(sufixo));
    }

    QFile f(esperado);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("não grava " + esperado.toStdString());
    f.write(QByteArray::fromStdString(r.dump(2) + "\n"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: gerar_historico_gravado PASTA\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    try {
        gerar(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
