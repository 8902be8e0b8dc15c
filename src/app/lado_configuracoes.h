#pragma once
// The settings' side of the window: the settings dialog, what its "Salvar" checks and applies
// (waiting for a signature under way or for its images), the shared history's connection test
// and password, and the history followed to wherever the settings point.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace medifolha {

class DialogoConfiguracoes;
class MedifolhaApp;
class SecaoBanco;
struct DadosAssinatura;
struct DadosBanco;
struct DadosConsultorio;
namespace documento::leiaute {
struct Caixa;
}

class LadoConfiguracoes : public QObject {
    Q_OBJECT

public:
    explicit LadoConfiguracoes(MedifolhaApp& app);
    ~LadoConfiguracoes() override;

    void abrir_configuracoes();
    // After the history's settings changed (and at start-up): the history in use follows them.
    void trocar_banco();
    // The worker has prepared images: a "Salvar" that waited for them goes on.
    void imagens_preparadas();
    // The password typed for the shared history this run (never written anywhere).
    void guardar_senha(const QByteArray& senha);

    // The settings dialog while it is open.
    QWidget* janela = nullptr;

private:
    void confirmar_salvamento(QWidget* dialogo, const QString& logo, const QString& marca,
                              const DadosConsultorio& consultorio,
                              const DadosAssinatura& assinatura, const DadosBanco& banco);
    void verificar_imagem(const QString& caminho, const QString& modelo,
                          const documento::leiaute::Caixa& caixa);
    bool imagens_do_dialogo_prontas(const QString& logo, const QString& marca);
    // "Testar conexão", asking the password once a run.
    void preparar_teste_conexao(SecaoBanco* secao);

    MedifolhaApp& app_;
    // Empty when none was typed (the password file's serves then).
    QByteArray senha_banco_;
    // Counts the passwords "Testar conexão" kept, so that "Salvar" knows to use a new one.
    int versao_senha_ = 0;
    int senha_aplicada_ = 0;
    bool salvar_mesmo_assinando_ = false;
    // The settings dialog whose "Salvar" waits for a signature under way, or for its images
    // from the worker.
    QPointer<DialogoConfiguracoes> salvar_configuracoes_ao_assinar_;
    QPointer<DialogoConfiguracoes> salvar_configuracoes_ao_preparar_;
};

} // namespace medifolha
