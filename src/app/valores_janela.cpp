#include "app/valores_janela.h"

#include "app/data.h"
#include "app/formulario.h"
#include "app/medifolha_app.h"
#include "app/sugestao_pdf.h"
#include "app/textos.h"
#include "app/verificacao.h"
#include "document/cpf.h"

#include <QFileInfo>
#include <QMainWindow>

#include <algorithm>

namespace medifolha {

ValoresJanela::ValoresJanela(MedifolhaApp& app, armazenamento::Mapa lidos)
    : app_(app), dados_lidos_(std::move(lidos)) {}

bool ValoresJanela::campo_visivel(const Campo& campo, const armazenamento::Mapa& config) {
    return documento::visivel(
        documento::tipo_de_documento(config.valor(TIPO_RECEITA)), campo,
        [&](const char* chave) { return armazenamento::ligado(config.valor(chave)); });
}

armazenamento::Mapa ValoresJanela::ler_campos(const armazenamento::Mapa& config) const {
    armazenamento::Mapa m;
    for (const auto& [caption, w] : app_.formulario().entradas()) {
        const Campo* campo = Formulario::campo_de(w);
        if (campo && !campo_visivel(*campo, config))
            continue;
        const QString texto = Formulario::texto_de(w);
        // A check box left unchecked is no key at all.
        if (campo && campo->tipo == TipoCampo::Marca && texto.isEmpty())
            continue;
        m[caption.toStdString()] = texto.toStdString();
    }
    return m;
}

documento::ConteudoPagina ValoresJanela::conteudo_pagina() const {
    const armazenamento::Mapa d = ler_campos(app_.dados_config);
    documento::ConteudoPagina c;
    // Only the rows shown: a hidden row of another kind may fill the same value.
    for (const Campo& campo : campos()) {
        if (d.contains(campo.caption))
            c.*campo.na_pagina = d.valor(campo.caption);
    }
    c.logo_path = app_.dados_config.valor(armazenamento::LOGO_PATH);
    c.watermark_path = app_.dados_config.valor(armazenamento::WATERMARK_PATH);
    c.endereco_consultorio = app_.dados_config.valor(armazenamento::ENDERECO_CONSULTORIO);
    c.telefone_consultorio = app_.dados_config.valor(armazenamento::TELEFONE_CONSULTORIO);
    c.rqe = app_.dados_config.valor(armazenamento::RQE);
    c.instituicao = app_.dados_config.valor(armazenamento::INSTITUICAO);
    c.instituicao_registro = app_.dados_config.valor(armazenamento::INSTITUICAO_REGISTRO);
    c.duas_vias = armazenamento::ligado(app_.dados_config.valor(armazenamento::DUAS_VIAS));
    c.tipo_receita = app_.dados_config.valor(TIPO_RECEITA);
    documento::ajustar_ao_tipo(c);
    return c;
}

void ValoresJanela::salvar_dados(const armazenamento::Mapa& config) {
    armazenamento::Mapa m = ler_campos(config);
    for (const char* chave : {armazenamento::LOGO_PATH, armazenamento::WATERMARK_PATH})
        m[chave] = config.valor(chave);
    for (const char* chave : armazenamento::CHAVES_OPCIONAIS) {
        if (const std::string valor = config.valor(chave); !valor.empty())
            m[chave] = valor;
    }
    if (const std::string valor = config.valor(TIPO_RECEITA); !valor.empty())
        m[TIPO_RECEITA] = valor;
    // A row the settings hide keeps what it last held, for when it is shown again.
    for (const Campo& campo : campos()) {
        const std::string valor = config.valor(campo.caption);
        if (!campo_visivel(campo, config) && !valor.empty())
            m[campo.caption] = valor;
    }
    // Another window on the same folder may have saved meanwhile: what this one did not change
    // keeps the file's value.
    const QString arquivo = QString::fromLatin1(armazenamento::CONFIG_FILE);
    m = armazenamento::mesclar_com_arquivo(arquivo, dados_lidos_, m, [](std::string_view chave) {
        return std::ranges::find(armazenamento::CHAVES_OPCIONAIS, chave) !=
                   std::end(armazenamento::CHAVES_OPCIONAIS) ||
               std::ranges::any_of(campos(), [&](const Campo& c) { return chave == c.caption; });
    });
    // In use only once written: a failed write leaves the window as it was.
    armazenamento::gravar_dados(arquivo, m);
    app_.dados_config = m;
    // The next save compares with what this window holds now: the settings as written, the
    // form as it stands on the screen.
    dados_lidos_ = m;
    for (const auto& [chave, valor] : ler_campos(app_.dados_config))
        dados_lidos_[chave] = valor;
}

bool ValoresJanela::validar_datas() {
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Data || !campo_visivel(campo, app_.dados_config))
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const QString texto = Formulario::texto_de(app_.entrada(caption));
        if (texto.isEmpty() || data_valida(texto))
            continue;
        const QString motivo = motivo_data_inexistente(texto);
        app_.interacao().mensagem(app_.root, Interacao::Tipo::Erro, textos::titulo_erro,
                                  motivo.isEmpty() ? textos::data_invalida.arg(caption)
                                                   : textos::data_inexistente.arg(caption, motivo));
        return false;
    }
    // The CPF like the date, when the kind of sheet asks for it.
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Cpf || !campo_visivel(campo, app_.dados_config))
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const documento::ProblemaCpf problema =
            documento::verificar_cpf(Formulario::texto_de(app_.entrada(caption)));
        if (problema == documento::ProblemaCpf::Nenhum)
            continue;
        app_.interacao().mensagem(app_.root, Interacao::Tipo::Erro, textos::titulo_erro,
                                  documento::mensagem_cpf(problema, caption));
        return false;
    }
    if (!verificar_documento(conteudo_pagina(), app_.formulario(), app_.interacao(), app_.root))
        return false;
    // A time as the date, when the kind asks for one.
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Hora || !campo_visivel(campo, app_.dados_config))
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const QString texto = Formulario::texto_de(app_.entrada(caption));
        if (texto.isEmpty() || hora_valida(texto))
            continue;
        app_.interacao().mensagem(app_.root, Interacao::Tipo::Erro, textos::titulo_erro,
                                  textos::hora_invalida.arg(caption));
        return false;
    }
    return true;
}

void ValoresJanela::lembrar_pasta_pdf(const QString& caminho, bool gravar) {
    const std::string pasta = QFileInfo(caminho).absolutePath().toStdString();
    app_.dados_config[armazenamento::PASTA_PDF] = pasta;
    if (!gravar || dados_lidos_.valor(armazenamento::PASTA_PDF) == pasta)
        return;
    // Only this key changes in the file: whatever else it holds (another window's save
    // included) stays as it is there.
    try {
        const QString arquivo = QString::fromLatin1(armazenamento::CONFIG_FILE);
        armazenamento::Mapa meu = dados_lidos_;
        meu[armazenamento::PASTA_PDF] = pasta;
        armazenamento::gravar_dados(
            arquivo, armazenamento::mesclar_com_arquivo(arquivo, dados_lidos_, meu,
                                                        [](std::string_view) { return true; }));
        dados_lidos_[armazenamento::PASTA_PDF] = pasta;
    } catch (const std::exception& e) {
        // The PDF is saved; the next dialog opens there all the same in this run.
        relatar_falha("lembrar_pasta_pdf", e.what());
    }
}

QString ValoresJanela::sugestao_pdf(const QString& titulo, const std::string& numero,
                                    const std::string& paciente) const {
    return sugerir_arquivo_pdf(
        QString::fromStdString(app_.dados_config.valor(armazenamento::PASTA_PDF)), titulo,
        QString::fromStdString(numero), QString::fromStdString(paciente));
}

} // namespace medifolha
