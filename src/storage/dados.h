#pragma once
// The saved-data file: the form's last values and the two image paths, kept between runs.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>

namespace medifolha::armazenamento {

// An ordered map from string to string: keys keep the order they were first inserted in.
// Hash-indexed, so a hand-made file with thousands of keys still loads in linear time.
class Mapa {
public:
    using Membro = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Membro>::const_iterator;

    Mapa() = default;
    Mapa(std::initializer_list<Membro> membros) {
        for (const auto& [k, v] : membros)
            (*this)[k] = v;
    }

    std::string& operator[](std::string_view chave) {
        if (const auto it = indice_.find(chave); it != indice_.end())
            return membros_[it->second].second;
        indice_.emplace(std::string(chave), membros_.size());
        return membros_.emplace_back(std::string(chave), std::string()).second;
    }
    const_iterator find(std::string_view chave) const {
        const auto it = indice_.find(chave);
        return it != indice_.end() ? membros_.begin() + static_cast<std::ptrdiff_t>(it->second)
                                   : membros_.end();
    }
    bool contains(std::string_view chave) const { return indice_.contains(chave); }
    // The value of `chave`, or "" when there is no such key.
    std::string valor(std::string_view chave) const {
        const auto it = find(chave);
        return it != end() ? it->second : std::string();
    }
    const_iterator begin() const { return membros_.begin(); }
    const_iterator end() const { return membros_.end(); }
    std::size_t size() const { return membros_.size(); }
    bool empty() const { return membros_.empty(); }
    bool operator==(const Mapa& outro) const { return membros_ == outro.membros_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };

    std::vector<Membro> membros_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> indice_;
};

inline constexpr char CONFIG_FILE[] = "dados_salvos.json";

// The settings kept beside the form's values. The image paths are always written; the others
// only when set, so the file of someone who never set them stays as it always was.
inline constexpr char LOGO_PATH[] = "logo_path";
inline constexpr char WATERMARK_PATH[] = "watermark_path";
inline constexpr char ENDERECO_CONSULTORIO[] = "endereco_consultorio"; // up to two lines
inline constexpr char TELEFONE_CONSULTORIO[] = "telefone_consultorio";
inline constexpr char RQE[] = "rqe";
inline constexpr char PEDIR_ENDERECO_PACIENTE[] = "pedir_endereco_paciente";
inline constexpr char LOGO_TRAZ_ENDERECO[] = "logo_traz_endereco";
inline constexpr char DUAS_VIAS[] = "duas_vias";
inline constexpr char INSTITUICAO[] = "instituicao";
inline constexpr char INSTITUICAO_REGISTRO[] = "instituicao_registro"; // its CNPJ or CNES
// Windows: print through the PDF program registered for the shell's "printto" rather than
// straight to the spooler.
inline constexpr char IMPRIMIR_PROGRAMA_PDF[] = "imprimir_programa_pdf";
// Signing: which certificate and the registration the signed file carries. Never a password
// or a PIN.
inline constexpr char ASSINATURA_LIGADA[] = "assinatura_ligada";
inline constexpr char ASSINATURA_TOKEN[] = "assinatura_token"; // on: A3, off: A1
inline constexpr char ASSINATURA_ARQUIVO_A1[] = "assinatura_arquivo_a1";
inline constexpr char ASSINATURA_MODULO_A3[] = "assinatura_modulo_a3";
inline constexpr char ASSINATURA_CRM[] = "assinatura_crm";
inline constexpr char ASSINATURA_UF[] = "assinatura_uf";
inline constexpr char ASSINATURA_FORMATO_PBAD[] = "assinatura_formato_pbad";
// The certification authority's certificate file that completes the chain, and the certificate
// chosen among several valid ones (its issuer and serial number).
inline constexpr char ASSINATURA_CADEIA[] = "assinatura_cadeia";
inline constexpr char ASSINATURA_ESCOLHIDA[] = "assinatura_escolhida";
// The history shared by the practice's computers on a PostgreSQL server: where it is and who
// connects. Never its password: that is in PostgreSQL's own password file, or asked once a run.
inline constexpr char BANCO_COMPARTILHADO[] = "banco_compartilhado";
inline constexpr char BANCO_SERVIDOR[] = "banco_servidor";
inline constexpr char BANCO_PORTA[] = "banco_porta";
inline constexpr char BANCO_NOME[] = "banco_nome";
inline constexpr char BANCO_USUARIO[] = "banco_usuario";
inline constexpr char BANCO_VERIFICAR_CERTIFICADO[] = "banco_verificar_certificado";
// The folder a PDF was last saved to, where the next save dialog opens.
inline constexpr char PASTA_PDF[] = "pasta_pdf";
// Absent unless the person allowed an unencrypted connection.
inline constexpr char BANCO_SEM_CRIPTOGRAFIA[] = "banco_sem_criptografia";
inline constexpr const char* CHAVES_OPCIONAIS[] = {ENDERECO_CONSULTORIO,
                                                   TELEFONE_CONSULTORIO,
                                                   RQE,
                                                   PEDIR_ENDERECO_PACIENTE,
                                                   LOGO_TRAZ_ENDERECO,
                                                   DUAS_VIAS,
                                                   INSTITUICAO,
                                                   INSTITUICAO_REGISTRO,
                                                   IMPRIMIR_PROGRAMA_PDF,
                                                   ASSINATURA_LIGADA,
                                                   ASSINATURA_TOKEN,
                                                   ASSINATURA_ARQUIVO_A1,
                                                   ASSINATURA_MODULO_A3,
                                                   ASSINATURA_CRM,
                                                   ASSINATURA_UF,
                                                   ASSINATURA_FORMATO_PBAD,
                                                   ASSINATURA_CADEIA,
                                                   ASSINATURA_ESCOLHIDA,
                                                   BANCO_COMPARTILHADO,
                                                   BANCO_SERVIDOR,
                                                   BANCO_PORTA,
                                                   BANCO_NOME,
                                                   BANCO_USUARIO,
                                                   BANCO_VERIFICAR_CERTIFICADO,
                                                   PASTA_PDF,
                                                   BANCO_SEM_CRIPTOGRAFIA};
// How an on/off setting is written; a hand-edited `true` reads as on too.
inline constexpr char LIGADO[] = "1";
inline bool ligado(std::string_view valor) {
    return valor == LIGADO || valor == "true";
}
inline std::string como_ligado(bool sim) {
    return sim ? std::string(LIGADO) : std::string();
}

// The most a saved-data file may hold. A real one is a few hundred bytes (a long prescription
// makes it a few kilobytes); 4 MiB is a thousand times that and still loads in milliseconds.
inline constexpr qint64 DADOS_BYTES_MAXIMO = 4 * 1024 * 1024;
// The file is one flat object; a few levels leave room for a hand-edited value, anything deeper
// is not ours.
inline constexpr int DADOS_NIVEIS_MAXIMOS = 8;

// The file's members in file order, or an empty map when the file is missing or cannot be used
// (not a regular file, too large, unreadable, not JSON, not a JSON object, nested too deep).
// A file that is not UTF-8 is read as Windows-1252, the code page of Brazilian Windows editors.
// Never throws but for lack of memory.
Mapa carregar_dados(const QString& caminho);

// A saved-data file that existed but could not be used, and where it went.
struct ArquivoSeparado {
    QString original;
    QString motivo;     // why it could not be used
    QString novo_nome;  // where it is now; empty when it could not be moved
    QString erro_mover; // why it could not be moved
};

struct Carga {
    Mapa dados;
    std::optional<ArquivoSeparado> separado;
    // The file is there but could not be read just now (permission denied, a disk error, too
    // many open files, another program holding it): it is left exactly as it is. Empty when it
    // was read.
    QString erro_leitura;
};

// carregar_dados, and a file whose content cannot be used (not this format, too large, not a
// regular file) is first set aside under a name that says so, so that no later save overwrites
// it. A file that cannot be read is not bad content: it stays where and as it is.
Carga abrir_dados(const QString& caminho);

// What to tell the user about a file that could not be read (one paragraph, Portuguese).
QString descrever_erro_leitura(const QString& caminho, const QString& motivo);

// What to write when several windows share one file: this window read `lido` (or last wrote
// it), now holds `meu`, and finds `atual` in the file. Every key this window did not change
// since then takes the file's value, so that what another window saved meanwhile stays (a key
// absent from either map counts as empty, and a setting the file no longer has stays out). Keys
// only the file holds are kept when `nossa` says they are the program's own and this window had
// nothing for them; hand-added ones are not.
Mapa mesclar(const Mapa& lido, const Mapa& meu, const Mapa& atual,
             const std::function<bool(std::string_view chave)>& nossa);

// mesclar with what the file at `caminho` holds now. A file whose content cannot be used has
// nothing to keep (gravar_dados sets it aside); a file that cannot be read makes it throw
// std::runtime_error, as nothing must be written over it.
Mapa mesclar_com_arquivo(const QString& caminho, const Mapa& lido, const Mapa& meu,
                         const std::function<bool(std::string_view chave)>& nossa);

// What to tell the user about a file set aside (one paragraph, Portuguese).
QString descrever(const ArquivoSeparado& separado);

// The file's bytes for `m`: a 4-blank indented JSON object, one member a line, UTF-8 as is,
// lines ended by `quebra` and no line break after the closing brace.
std::string codificar_dados(const Mapa& m, const char* quebra);

// Writes `m` to `caminho` atomically: either the whole new content or the old file stays. The
// file is private to its owner, and a link at that name is replaced, not followed. A file there
// whose content cannot be used is set aside first, and one that cannot be read is refused
// (std::runtime_error): neither is ever overwritten.
// Throws std::runtime_error when the file cannot be written.
void gravar_dados(const QString& caminho, const Mapa& m);

} // namespace medifolha::armazenamento
