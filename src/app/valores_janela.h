#pragma once
// The form's values and the saved-data file: what the page is made of (the form's rows and the
// settings), what is written back to the file (merged with what another window wrote
// meanwhile), and the form's dates and CPF checked before a page is issued.

#include "app/campos.h"
#include "document/pagina.h"
#include "storage/dados.h"

#include <QString>

namespace medifolha {

class MedifolhaApp;

class ValoresJanela {
public:
    // `lidos`: what the window read from the saved-data file.
    ValoresJanela(MedifolhaApp& app, armazenamento::Mapa lidos);

    // The form's values for the settings `config` (not yet in use perhaps): caption -> text,
    // the rows those settings show, nothing trimmed.
    armazenamento::Mapa ler_campos(const armazenamento::Mapa& config) const;
    // The page's values: the form's and the settings'.
    documento::ConteudoPagina conteudo_pagina() const;
    // The form's values and the settings `config` written to the file; `config` becomes the
    // window's settings only once the file is written.
    void salvar_dados(const armazenamento::Mapa& config);
    // A PDF was written at `caminho`: its folder is where the next save dialog opens. `gravar`:
    // written to the saved-data file now, that key alone (a command that remembers the form
    // writes it with the form instead).
    void lembrar_pasta_pdf(const QString& caminho, bool gravar);
    // What the save dialog suggests for a page: "<titulo> <numero> - <paciente>.pdf" in the
    // folder last saved to.
    QString sugestao_pdf(const QString& titulo, const std::string& numero,
                         const std::string& paciente) const;
    // The form's dates and CPF: false once a box said what is wrong.
    bool validar_datas();
    // Whether the settings `config` show this field's row (optional rows follow a setting).
    static bool campo_visivel(const Campo& campo, const armazenamento::Mapa& config);

private:
    MedifolhaApp& app_;
    // What this window last read from or wrote to the saved-data file, as it holds it.
    armazenamento::Mapa dados_lidos_;
};

} // namespace medifolha
