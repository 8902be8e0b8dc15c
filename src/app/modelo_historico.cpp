#include "app/modelo_historico.h"

#include "app/consultas_historico.h"
#include "app/textos.h"
#include "document/tipos.h"
#include "historico/textos.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace medifolha {

namespace {

QString linha_de(const historico::Resumo& r) {
    QString data = QString::fromStdString(r.data_emissao).trimmed();
    if (data.isEmpty())
        data = r.emitida_em.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    const QString numero = QString::fromStdString(r.numero).trimmed();
    const QString paciente = QString::fromStdString(r.paciente).trimmed();
    const std::string_view tipo = documento::tipo_de_documento(r.tipo_receita).nome;
    return textos::linha_historico.arg(
        numero.isEmpty() ? textos::sem_numero : numero, data,
        QString::fromUtf8(tipo.data(), static_cast<qsizetype>(tipo.size())),
        paciente.isEmpty() ? historico::textos::SEM_NOME : paciente);
}

} // namespace

void FonteNoHistorico::pedir(const PedidoBusca& pedido,
                             std::function<void(RespostaBusca)> responder) {
    RespostaBusca resposta;
    try {
        resposta.pagina =
            banco_.buscar_pagina(pedido.termo, pedido.limite, pedido.depois, pedido.contar);
    } catch (...) {
        resposta.falha = std::current_exception();
    }
    responder(std::move(resposta));
}

void FonteNasConsultas::pedir(const PedidoBusca& pedido,
                              std::function<void(RespostaBusca)> responder) {
    // A page and a count are requests of their own kinds: one never makes the other stale.
    const bool contagem = pedido.limite == 0;
    const bool nova = !contagem && !pedido.depois;
    const int atraso = nova && !primeira_ ? ConsultasHistorico::ESPERA_TECLAS_MS : 0;
    if (nova)
        primeira_ = false;
    // The answer goes through the model's own guard against a list that is gone.
    consultas_.pedir_ou_erro<historico::PaginaBusca>(
        contagem ? QStringLiteral("contar_historico") : QStringLiteral("buscar_historico"),
        &consultas_,
        [pedido](historico::Historico& b) {
            return b.buscar_pagina(pedido.termo, pedido.limite, pedido.depois, pedido.contar);
        },
        [responder = std::move(responder)](std::optional<historico::PaginaBusca> pagina,
                                           const QString& erro) {
            RespostaBusca r;
            if (pagina)
                r.pagina = std::move(*pagina);
            else
                r.falha = std::make_exception_ptr(std::runtime_error(erro.toStdString()));
            responder(std::move(r));
        },
        atraso);
}

ModeloHistorico::ModeloHistorico(FonteBusca& fonte, Guarda guarda, QObject* pai)
    : QAbstractListModel(pai), fonte_(fonte), guarda_(std::move(guarda)),
      espera_contagem_(new QTimer(this)) {
    espera_contagem_->setSingleShot(true);
    espera_contagem_->setInterval(ESPERA_CONTAGEM_MS);
    connect(espera_contagem_, &QTimer::timeout, this, [this] { contar(); });
}

void ModeloHistorico::buscar(const QString& termo) {
    beginResetModel();
    ++geracao_;
    termo_ = termo;
    linhas_.clear();
    seguinte_.reset();
    total_.reset();
    esperando_ = false;
    falhou_ = false;
    respondida_ = false;
    endResetModel();
    espera_contagem_->stop();
    pedir_pagina();
}

void ModeloHistorico::pedir_pagina() {
    esperando_ = true;
    const int geracao = geracao_;
    QPointer<ModeloHistorico> eu(this);
    fonte_.pedir({termo_, seguinte_, POR_PAGINA, false}, [eu, geracao](RespostaBusca r) {
        if (eu)
            eu->receber(geracao, std::move(r));
    });
}

void ModeloHistorico::contar() {
    if (total_ || falhou_)
        return;
    const int geracao = geracao_;
    QPointer<ModeloHistorico> eu(this);
    fonte_.pedir({termo_, {}, 0, true}, [eu, geracao](RespostaBusca r) {
        if (eu)
            eu->receber_contagem(geracao, std::move(r));
    });
}

void ModeloHistorico::receber_contagem(int geracao, RespostaBusca resposta) {
    if (geracao != geracao_ || total_)
        return;
    if (resposta.falha) {
        // The list goes on without it.
        guarda_("contar_no_historico", [&] { std::rethrow_exception(resposta.falha); });
        return;
    }
    if (!resposta.pagina.total)
        return;
    // Rows recorded since the list began may already be in it.
    total_ = std::max<long long>(*resposta.pagina.total, rowCount());
    emit cresceu();
}

void ModeloHistorico::receber(int geracao, RespostaBusca resposta) {
    // An answer to a search the list no longer shows.
    if (geracao != geracao_)
        return;
    const bool primeira = !respondida_;
    respondida_ = true;
    esperando_ = false;
    if (resposta.falha) {
        // Not asked again by the scrolling: the next search tries again.
        falhou_ = true;
        if (primeira)
            emit buscou();
        guarda_("buscar_no_historico", [&] { std::rethrow_exception(resposta.falha); });
        return;
    }
    historico::PaginaBusca& pagina = resposta.pagina;
    if (!pagina.receitas.empty()) {
        const int inicio = static_cast<int>(linhas_.size());
        beginInsertRows({}, inicio, inicio + static_cast<int>(pagina.receitas.size()) - 1);
        linhas_.insert(linhas_.end(), std::make_move_iterator(pagina.receitas.begin()),
                       std::make_move_iterator(pagina.receitas.end()));
        endInsertRows();
    }
    seguinte_ = pagina.seguinte;
    if (!seguinte_)
        total_ = rowCount(); // all read: counted
    else if (primeira)
        espera_contagem_->start();
    if (primeira)
        emit buscou();
    else
        emit cresceu();
}

int ModeloHistorico::rowCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : static_cast<int>(linhas_.size());
}

QVariant ModeloHistorico::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= rowCount())
        return {};
    const historico::Resumo& r = linhas_[static_cast<std::size_t>(indice.row())];
    if (papel == Qt::DisplayRole || papel == Qt::AccessibleTextRole)
        return linha_de(r);
    if (papel == PAPEL_ID)
        return QVariant::fromValue(qlonglong(r.id));
    return {};
}

bool ModeloHistorico::canFetchMore(const QModelIndex& pai) const {
    return !pai.isValid() && seguinte_ && !esperando_ && !falhou_;
}

void ModeloHistorico::fetchMore(const QModelIndex& pai) {
    if (canFetchMore(pai))
        pedir_pagina();
}

} // namespace medifolha
