// The saved-data file when the program dies in the middle of saving it.
#include "falhas/condicoes.h"
#include "falhas/versoes.h"
#include "support/diretorio.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

TEST(Interrupcao, MorteNoMeioDaGravacaoDeixaUmaVersaoInteira) {
    DiretorioDeTrabalho dir;
    const QString alvo = dir.arquivo("dados_salvos.json");
    const armazenamento::Mapa versoes[] = {versao_do_formulario('A'), versao_do_formulario('B')};
    const QByteArray bytes[] = {
        QByteArray::fromStdString(armazenamento::codificar_dados(versoes[0], "\n")),
        QByteArray::fromStdString(armazenamento::codificar_dados(versoes[1], "\n"))};
    armazenamento::gravar_dados(alvo, versoes[0]);

    const unsigned semente = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(semente));
    std::mt19937 sorteio(semente);
    // A few saves' worth: the kill lands before, during and between writes.
    std::uniform_int_distribution<int> espera_us(0, 30'000);
    int vistas[2] = {0, 0};

    for (int rodada = 0; rodada < 200; ++rodada) {
        SCOPED_TRACE("round " + std::to_string(rodada));
        ProcessoAuxiliar salvador(SALVADOR_EM_LACO, {alvo, QString::number(getpid())});
        ASSERT_TRUE(salvador.aguardar_sinal(std::chrono::seconds(30)))
            << "salvador_em_laco did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(espera_us(sorteio)));
        const int fim = salvador.matar();
        ASSERT_TRUE(WIFSIGNALED(fim) && WTERMSIG(fim) == SIGKILL) << descrever_fim(fim);

        const QByteArray conteudo = ler_arquivo(alvo);
        const int qual = conteudo == bytes[0] ? 0 : conteudo == bytes[1] ? 1 : -1;
        ASSERT_NE(qual, -1) << "dados_salvos.json holds " << conteudo.size()
                            << " bytes that are neither version";
        EXPECT_EQ(armazenamento::carregar_dados(alvo), versoes[qual]);
        ++vistas[qual];

        // Where the file system has no anonymous temporary files, a write cut short leaves a
        // named one beside the target; 200 of them would pile up.
        const QDir pasta(dir.caminho());
        for (const QString& nome : pasta.entryList({"dados_salvos.json.*"}, QDir::Files))
            QFile::remove(pasta.filePath(nome));
    }
    std::cout << "after the kills: version A " << vistas[0] << " times, version B " << vistas[1]
              << " times" << std::endl;
}

} // namespace
