// The form's widget-free code: the field table, the date mask, editing and validation, and
// the guard's one-line reports.
#include "app/campos.h"
#include "app/data.h"
#include "app/guarda.h"
#include "app/laco_local.h"
#include "document/pagina.h"
#include "support/captura_erro.h"
#include "support/leitor_pdf.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using medifolha::aplicar_mascara_data;
using medifolha::data_valida;
using medifolha::hora_valida;
using namespace medifolha;

namespace {

// Every row a kind of document asks for is printed by that kind's sheet, unless the registry
// says it is not: a field added to a kind without its element in the sheet model fails here.
TEST(TabelaDeCampos, CadaCampoSaiNaFolha) {
    for (const documento::TipoDocumento* tipo : documento::tipos_de_documento()) {
        for (const Campo& campo : tipo->campos) {
            if (!campo.impresso || campo.tipo == TipoCampo::Marca)
                continue;
            SCOPED_TRACE(std::string(tipo->nome) + ": " + campo.caption);
            documento::ConteudoPagina c;
            c.tipo_receita = tipo->valor;
            c.*campo.na_pagina = "Zq7";
            const std::vector<unsigned char> pdf = documento::compor_pagina(c);
            const teste::PdfLido lido(
                QByteArray(reinterpret_cast<const char*>(pdf.data()), std::ssize(pdf)));
            const auto textos = lido.textos();
            EXPECT_TRUE(std::any_of(textos.begin(), textos.end(), [](const teste::TextoLido& t) {
                return t.texto.find("Zq7") != std::string::npos;
            }));
        }
    }
}

TEST(Hora, Valida) {
    for (const char* sim : {"00:00", "9:05", "09:05", "23:59", "14:35"})
        EXPECT_TRUE(hora_valida(QString::fromUtf8(sim))) << sim;
    for (const char* nao : {"", "24:00", "12:60", "12:5", "14:", ":30", "1435", " 14:35", "14:35 ",
                            "١٤:٣٥", "14h35", "014:35"})
        EXPECT_FALSE(hora_valida(QString::fromUtf8(nao))) << nao;
}

TEST(Data, Mascara) {
    const struct {
        const char* digitado;
        const char* mostrado;
    } casos[] = {
        {"", ""},
        {"1", "1"},
        {"12", "12/"},
        {"123", "12/3"},
        {"1234", "12/34/"},
        {"12345", "12/34/5"},
        {"12345678", "12/34/5678"},
        {"123456789", "12/34/5678"},
        {"a1b2", "12/"},
        {"12/", "12/"},
        {"12", "12/"},
        {"1/5/2024", "15/20/24"},
        {"١٢٣٤", ""}, // other scripts' digits do not count
        {"12/34/5678x", "12/34/5678"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(aplicar_mascara_data(QString::fromUtf8(c.digitado)),
                  QString::fromUtf8(c.mostrado))
            << c.digitado;
}

TEST(Data, Validacao) {
    const struct {
        const char* texto;
        bool valida;
    } casos[] = {
        {"29/02/2024", true},   {"1/5/2024", true},     {"31/12/1999", true},
        {"29/02/2000", true},   {"29/02/2023", false},  {"29/02/1900", false},
        {"31/04/2024", false},  {"00/01/2024", false},  {"12/13/2024", false},
        {"12/00/2024", false},  {"12/05/24", false},    {"01/01/0000", false},
        {"01/01/2024x", false}, {" 01/01/2024", false}, {"01/01/2024\n", false},
        {"001/01/2024", false}, {"01/01/20245", false}, {"01-01-2024", false},
        {"١٢/٠٥/٢٠٢٤", false},  {"12/", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(data_valida(QString::fromUtf8(c.texto)), c.valida) << c.texto;
}

// Edits worked on the digits; the widget tests drive the same through real keys. Here the
// cases a keyboard cannot reach directly: unmasked saved text, pastes that overflow, and the
// entry left alone when nothing would change.
TEST(Data, EdicaoPelosDigitos) {
    const struct {
        const char* nome;
        const char* texto;
        int cursor, ancora;
        EdicaoData edicao;
        const char* inserido;
        const char* esperado; // nullptr: nothing changes
        int cursor_final;
    } casos[] = {
        {"salvo_sem_mascara", "1/5/2024", 8, 8, EdicaoData::ApagarAntes, "", "15/20/2", 7},
        {"colar_demais_corta", "", 0, 0, EdicaoData::Inserir, "123456789", "12/34/5678", 10},
        {"colar_no_meio_sobrescreve", "12/34/5678", 3, 3, EdicaoData::Inserir, "99", "12/99/5678",
         6},
        {"colar_sem_digitos", "12/34/5678", 3, 3, EdicaoData::Inserir, "abc", nullptr, 0},
        {"digito_alem_do_fim", "12/34/5678", 10, 10, EdicaoData::Inserir, "1", nullptr, 0},
        {"selecao_so_com_barra", "12/34/5678", 2, 3, EdicaoData::ApagarAntes, "", nullptr, 0},
        {"backspace_no_inicio", "12/", 0, 0, EdicaoData::ApagarAntes, "", nullptr, 0},
        {"delete_no_fim", "12/", 3, 3, EdicaoData::ApagarDepois, "", nullptr, 0},
        {"selecao_de_tras_para_frente", "12/34/5678", 5, 0, EdicaoData::ApagarDepois, "", "56/78/",
         0},
        {"digitos_de_outra_escrita", "", 0, 0, EdicaoData::Inserir, "١٢", nullptr, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = editar_data({QString::fromUtf8(c.texto), c.cursor, c.ancora}, c.edicao,
                                   QString::fromUtf8(c.inserido));
        if (!c.esperado) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->texto, QString::fromUtf8(c.esperado));
        EXPECT_EQ(r->cursor, c.cursor_final);
        EXPECT_EQ(r->ancora, c.cursor_final);
    }
}

// Text changed by something other than a key (the context menu's paste, undo): masked, with
// the insertion point after the same digits.
TEST(Data, RemascararMantemOsDigitosAntesDoCursor) {
    const struct {
        const char* texto;
        int cursor;
        const char* esperado;
        int cursor_final;
    } casos[] = {
        {"1/5/2024", 8, "15/20/24", 8},
        {"12/345/678", 6, "12/34/5678", 7},
        {"1x2", 1, "12/", 1},
        {"", 0, "", 0},
    };
    for (const auto& c : casos) {
        const EstadoData e = remascarar_data(QString::fromUtf8(c.texto), c.cursor);
        EXPECT_EQ(e.texto, QString::fromUtf8(c.esperado)) << c.texto;
        EXPECT_EQ(e.cursor, c.cursor_final) << c.texto;
    }
}

// The form's rows of the three kinds of prescription, in display order (other kinds' rows may
// come between them): one date, one CPF and one body, each with its own place among the page's
// values.
TEST(Campos, TabelaUnica) {
    const char* const captions[] = {"Numero:",
                                    "Data Emissão (DD/MM/AAAA):",
                                    "Paciente:",
                                    "CPF:",
                                    "Idade:",
                                    "Sexo:",
                                    "Endereço do paciente:",
                                    "Descritivo da receita:",
                                    "Assinatura:",
                                    "Especialidade:",
                                    "Documento:"};
    std::vector<Campo> receitas;
    for (const Campo& campo : campos()) {
        if (std::ranges::any_of(
                std::initializer_list<const char*>{"", "antimicrobiano", "controle_especial"},
                [&](const char* tipo) {
                    return documento::tipo_de_documento(tipo).campo(campo.caption);
                }))
            receitas.push_back(campo);
    }
    ASSERT_EQ(receitas.size(), std::size(captions));
    documento::ConteudoPagina c;
    int i = 0;
    for (const Campo& campo : receitas) {
        EXPECT_STREQ(campo.caption, captions[i]);
        c.*campo.na_pagina = campo.caption;
        ++i;
    }
    EXPECT_EQ(receitas[1].tipo, TipoCampo::Data);
    EXPECT_EQ(receitas[3].tipo, TipoCampo::Cpf);
    EXPECT_EQ(receitas[7].tipo, TipoCampo::Corpo);
    // Only the patient's address is optional, shown by its setting.
    for (const Campo& campo : receitas) {
        if (std::string_view(campo.caption) == "Endereço do paciente:")
            EXPECT_STREQ(campo.mostrar_se, "pedir_endereco_paciente");
        else
            EXPECT_EQ(campo.mostrar_se, nullptr) << campo.caption;
    }
    // Every field landed in a different member.
    EXPECT_EQ(c.numero, "Numero:");
    EXPECT_EQ(c.data_emissao, "Data Emissão (DD/MM/AAAA):");
    EXPECT_EQ(c.paciente, "Paciente:");
    EXPECT_EQ(c.endereco_paciente, "Endereço do paciente:");
    EXPECT_EQ(c.cpf, "CPF:");
    EXPECT_EQ(c.idade, "Idade:");
    EXPECT_EQ(c.sexo, "Sexo:");
    EXPECT_EQ(c.descritivo, "Descritivo da receita:");
    EXPECT_EQ(c.assinatura, "Assinatura:");
    EXPECT_EQ(c.especialidade, "Especialidade:");
    EXPECT_EQ(c.documento, "Documento:");
}

// A failure report is always one line, whatever line breaks the failure's text holds.
TEST(Guarda, RelatoEmUmaLinha) {
    const struct {
        const char* nome;
        const char* texto;
        const char* linha;
    } casos[] = {
        {"lf", "a\nb", "a b"},
        {"crlf", "a\r\nb", "a  b"},
        {"vt_ff", "a\vb\fc", "a b c"},
        {"nel",
         "a\xC2\x85"
         "b",
         "a b"},
        {"separadores",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a b c"},
        {"acentos_intactos", "não é\xE2\x80\x99", "não é\xE2\x80\x99"},
        {"truncado", "a\xE2\x80", "a\xE2\x80"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(arquivo::em_uma_linha(c.texto), c.linha) << c.nome;

    for (const auto& c : casos) {
        teste::CapturaErro erro;
        const bool terminou =
            executar_protegido("acao\nquebrada", [&] { throw std::runtime_error(c.texto); });
        EXPECT_FALSE(terminou);
        EXPECT_EQ(erro.linhas(), 1) << c.nome;
        EXPECT_EQ(erro.texto(), "Medifolha: acao quebrada: " + std::string(c.linha) + "\n")
            << c.nome;
    }
}

// Only a failure written for the person reaches the box; any other is one line on stderr.
TEST(Guarda, SoFalhaVisivelChegaACaixa) {
    QStringList caixas;
    const auto mostrar = [&](const QString& t) {
        caixas << t;
    };
    teste::CapturaErro erro;
    EXPECT_TRUE(executar_protegido(
        "ok", [] {}, mostrar));
    EXPECT_FALSE(executar_protegido(
        "interna", [] { throw std::logic_error("detalhe"); }, mostrar));
    EXPECT_FALSE(executar_protegido(
        "desconhecida", [] { throw 42; }, mostrar));
    EXPECT_FALSE(executar_protegido(
        "visivel", [] { throw FalhaVisivel("O PDF não foi salvo.\nmotivo"); }, mostrar));
    EXPECT_EQ(caixas, QStringList{"O PDF não foi salvo.\nmotivo"});
    EXPECT_EQ(erro.texto(), "Medifolha: interna: detalhe\n"
                            "Medifolha: desconhecida: erro desconhecido\n"
                            "Medifolha: visivel: O PDF não foi salvo. motivo\n");
}

// The one wait on work done elsewhere: the loop turns meanwhile, the result or the failure
// comes back to the caller, and a wake-up from the worker ends a wait that never polls.
TEST(LacoLocal, TrabalhoNoOutroFioDevolveResultadoOuFalhaComOLacoGirando) {
    const std::thread::id daqui = std::this_thread::get_id();
    std::atomic<bool> girou{false};
    QTimer::singleShot(0, [&] { girou.store(true); });
    const std::thread::id onde = em_outro_fio(
        [&] {
            // Until the window's loop has turned, as the test connection's thread would be
            // still talking to the server.
            while (!girou.load())
                std::this_thread::yield();
            return std::this_thread::get_id();
        },
        QEventLoop::ExcludeUserInputEvents);
    EXPECT_NE(onde, daqui);
    EXPECT_TRUE(girou.load());
    EXPECT_THROW(
        {
            try {
                em_outro_fio([]() -> int { throw std::runtime_error("sem rede"); },
                             QEventLoop::AllEvents);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "sem rede");
                throw;
            }
        },
        std::runtime_error);

    // Not ready by the bound: false; ended by terminar(): false, whatever `pronto` says later.
    LacoLocal laco;
    EXPECT_FALSE(laco.esperar([] { return false; }, std::chrono::milliseconds(30),
                              std::chrono::milliseconds::max()));
    int olhadas = 0;
    EXPECT_FALSE(laco.esperar([] { return false; }, std::chrono::milliseconds::max(),
                              std::chrono::milliseconds(5), QEventLoop::AllEvents,
                              [&] {
                                  if (++olhadas == 3)
                                      laco.terminar();
                              }));
    EXPECT_EQ(olhadas, 3);
    // Woken from another thread, a wait that never polls sees it ready.
    std::atomic<bool> pronto{false};
    std::thread fio([&] {
        pronto.store(true);
        laco.acordar();
    });
    EXPECT_TRUE(laco.esperar([&] { return pronto.load(); }, std::chrono::milliseconds::max(),
                             std::chrono::milliseconds::max()));
    fio.join();
}

} // namespace
