#pragma once
// How a page is issued: one path for saving, printing and signing the form's page, and for
// printing or saving again a page of the history. Composed once, its number reserved, the file
// written (or the job handed to the printer, or the file signed), recorded in the history, and
// only then said to the person. The window only answers what this asks of it (the form's
// values, the printer chosen, where a box goes) and shows what it reports.

#include "app/guarda.h"
#include "app/interacao.h"
#include "document/pagina.h"
#include "historico/historico.h"
#include "output/impressao.h"
#include "storage/dados.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

class QWidget;

namespace medifolha {

class AssinaturaAssincrona;
class ImpressaoAssincrona;
class ReceitasEmitidas;
struct PedidoAssinatura;
struct DadosAssinatura;

inline constexpr char PRINT_FILE[] = "print_job.pdf";

class Emissao : public QObject {
    Q_OBJECT

public:
    // What the path asks of the window.
    struct Janela {
        QWidget* principal = nullptr;
        // Where a box about a page of the history goes: its window while it is open.
        std::function<QWidget*()> do_historico;
        // The form's page as it stands.
        std::function<documento::ConteudoPagina()> conteudo;
        // The form's dates and CPF: false once a box said what is wrong.
        std::function<bool()> validar;
        // The images still being prepared: false when the person cancelled the wait.
        std::function<bool()> esperar_imagens;
        // The form's values written to the saved-data file.
        std::function<void()> lembrar_formulario;
        // A PDF was written there: the next save dialog opens in its folder (`gravar`: that
        // key written to the file now).
        std::function<void(const QString& caminho, bool gravar)> lembrar_pasta;
        // The printer chosen; empty when there is none.
        std::function<QString()> impressora;
        // The number the page must carry, put into the form (which refreshes the picture).
        std::function<void(const std::string& numero)> por_numero;
        // The wait on the server's number: the command row shows it.
        std::function<void(bool)> esperando_servidor;
        // The shared history's line has something new to say (the number's note).
        std::function<void()> linha_mudou;
        // Today, as the rule on which sheets may still be signed reads it.
        std::function<QDate()> hoje;
    };

    Emissao(Janela janela, Interacao& interacao, ReceitasEmitidas& receitas,
            std::shared_ptr<saida::ServicoImpressao> impressao, armazenamento::Mapa& config,
            Guarda guarda, QObject* pai = nullptr);
    ~Emissao() override;

    // The form's page: "Salvar em PDF", "Imprimir", "Salvar PDF assinado". The signature
    // returns at once while its worker has it.
    void salvar_pdf();
    void imprimir();
    void assinar();
    // A page of the history, issued again as it was and recorded as one more event of it;
    // `origem` is the history it was read from.
    void reimprimir(const historico::Receita& receita, const historico::Historico* origem);
    void salvar_pdf(const historico::Receita& receita, const historico::Historico* origem);

    // Whether a signature is under way (from the password to the box that says how it went).
    bool assinando() const { return assinando_; }
    // Whether a print job is on its way to the printer: the job's file is its until then.
    bool imprimindo() const;
    // How long a close or a settings "Salvar" waits for a signature under way.
    static constexpr std::chrono::milliseconds ESPERA_ASSINATURA{60000};

    // The number the program put in the form (a new prescription, a repeated one): another
    // window may take it meanwhile, and then the page takes the next one.
    void propor_numero(std::string numero) { numero_proposto_ = std::move(numero); }
    const std::string& numero_proposto() const { return numero_proposto_; }
    // "O número 0043 já foi usado…" until the next page; `esquecer_nota` ends it (true when
    // there was one).
    const QString& nota_numero() const { return nota_numero_; }
    bool esquecer_nota();

signals:
    // assinando() or imprimindo() changed.
    void estado_mudou();
    // A signature ended (however it went).
    void assinatura_terminada();

private:
    // A page on its way: the values and images it is drawn with, and where it comes from (the
    // form, or a prescription of the history).
    struct Pagina {
        documento::ConteudoPagina conteudo;
        std::string falha_logo;
        const historico::Receita* receita = nullptr;
        const historico::Historico* origem = nullptr;
    };

    // A number reserved in the local history is this command's until it ends: given back when
    // it ends without its page (a dialog cancelled, a job refused), kept once the page went
    // out. Two commands of this window on one number: given back when the last one ends, and
    // never once one of them issued it.
    class PosseNumero {
    public:
        PosseNumero(Emissao* emissao, std::optional<std::string> numero);
        PosseNumero(PosseNumero&& outra) noexcept;
        PosseNumero& operator=(PosseNumero&&) = delete;
        ~PosseNumero();
        // The page went out.
        void emitida();
        // For a step that comes later (a worker's answer), which ends it with soltar_numero.
        std::optional<std::string> passar() { return std::exchange(numero_, std::nullopt); }

    private:
        Emissao* emissao_;
        std::optional<std::string> numero_;
    };

    // The form's page up to its number: the form checked, what the sheet cuts accepted, the
    // number reserved (asked of the server when it is in use) and, when another prescription
    // holds it, confirmed. Nothing when the person stopped it.
    std::optional<PosseNumero> preparar(bool confirmar);
    std::optional<PosseNumero> reservar_numero();
    void soltar_numero(const std::optional<std::string>& numero, bool emitida);
    bool confirmar_numero(const documento::ConteudoPagina& conteudo);
    bool confirmar_cortes();
    // The form's page composed for issuing, its image files read once (the page and its record
    // hold the same). Nothing when the person cancelled the wait for the images.
    std::optional<Pagina> compor();
    QString pedir_arquivo(QWidget* pai, const documento::ConteudoPagina& conteudo);
    // Recorded in the history before anything is said: the form's page as a new record, a page
    // of the history as one more event of it.
    void registrar(QWidget* pai, const Pagina& pagina, const historico::Evento& evento);

    // The print job of the page: composed once, named after its kind and number, and written
    // to the job's file where the service reads a file (CUPS, the PDF program's "printto").
    saida::Trabalho gravar_trabalho(const documento::ConteudoPagina& conteudo,
                                    std::string* falha_logo);
    // Hands the page to the printer, and records and reports the answer; `numero` is held
    // while the job is on its way, given back only when the service refused it.
    void enviar(Pagina pagina, const QString& impressora, std::optional<std::string> numero,
                std::function<QWidget*()> pai, const char* acao);
    // Hands the job over; a PDF program that does not answer is offered to be done without
    // (the job sent again, straight to the spooler).
    void enviar_paginas(saida::Trabalho trabalho, const std::string& impressora,
                        std::function<void(const saida::ResultadoEnvio&)> pronto);

    // What signing needs besides the secret: the certificate, the prescriber's registration and
    // what the pharmacy requires of the sheet. Nothing once a box said what is missing.
    std::shared_ptr<PedidoAssinatura> montar_pedido(const DadosAssinatura& config);
    // The certificates opened: the one to sign with (the person's choice among several valid
    // ones, remembered), and its missing authorities' files. False when it ended there.
    bool escolher_signatario(PedidoAssinatura& pedido);
    // The signature's steps after each of the worker's answers.
    void continuar_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido);
    void concluir_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido);
    void terminar_assinatura();

    Janela janela_;
    Interacao& interacao_;
    ReceitasEmitidas& receitas_;
    armazenamento::Mapa& config_;
    Guarda guarda_;
    ImpressaoAssincrona* envio_ = nullptr; // hands print jobs over off the GUI thread
    AssinaturaAssincrona* assinatura_ = nullptr;
    bool assinando_ = false;
    // The signature's number, while its worker runs.
    std::optional<std::string> numero_assinatura_;
    // The numbers this window's commands hold, each with its sequence (posse_de).
    std::map<std::string, int> numeros_segurados_;
    std::set<std::string> numeros_emitidos_;
    QString nota_numero_;
    std::string numero_proposto_;
};

} // namespace medifolha
