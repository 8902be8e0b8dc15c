#pragma once
// What the antimicrobial and special-control prescriptions need beyond the simple sheet's
// layout: the validity line with its date, and what a pharmacy checks in the body (how many
// items, quantities written in words).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::documento {

// Days a prescription is valid, from its issue date.
inline constexpr int VALIDADE_ANTIMICROBIANO = 10;
// GLP-1 agonists follow the antimicrobial regime with a longer validity (see
// validade_antimicrobiano).
inline constexpr int VALIDADE_GLP1 = 90;
inline constexpr int VALIDADE_CONTROLE_ESPECIAL = 30;
// Substances a special-control sheet may carry.
inline constexpr int MAXIMO_ITENS_CONTROLE_ESPECIAL = 3;

// The issue date as the form holds it: a day of 1-2 digits, a month of 1-2 digits and a year
// of 4 digits other than 0000, separated by '/', naming a real day; nothing otherwise.
std::optional<std::chrono::year_month_day> ler_data(std::string_view texto);

// DD/MM/AAAA.
std::string escrever_data(std::chrono::year_month_day data);

// The last day a prescription issued on `emissao` is valid for `dias` days. The issue day
// counts as the first: 10 days from 15/12/2026 end on 24/12/2026, a day earlier than a count
// that leaves the first day out, so the date printed never promises a day a pharmacy may
// refuse.
std::chrono::year_month_day ultimo_dia_valido(std::chrono::year_month_day emissao, int dias);

// "Válida por 10 dias a partir de 15/12/2026 (até 24/12/2026)" for a valid issue date (written
// back as DD/MM/AAAA whatever its typed form), "Válida por 10 dias a partir da data de emissão"
// when the date is empty or not a date, so a hand-written date still fits the sheet.
std::string linha_validade(int dias, std::string_view data_emissao);

// How many items (substances) the body prescribes, counted by numbered lines: a line counts
// when, after any blanks, it starts with a number of one or two digits followed by ".", ")",
// "-", "–" or "º" and then text ("1. Sertralina 50 mg", "2) Clonazepam", "3 - Fluoxetina").
// A numbered line with nothing after the mark, and lines of posology or quantity ("30
// comprimidos", "1.000 UI") do not count. Numbering is how prescriptions list their items;
// blank lines are also used inside one item, between the drug and its posology, so they would
// count one item twice.
int contar_itens(std::string_view corpo);

// The days an antimicrobial-regime sheet with this body is valid: 90 when every item names a
// GLP-1 agonist (by substance or brand, with or without accents: "Semaglutida", "Ozempic"), 10
// otherwise. An item is a numbered line with the lines under it (see contar_itens); a body
// without numbers is one item. A GLP-1 agonist on the same sheet as an antibiotic gives the
// shorter validity, so the date printed never promises a day a pharmacy may refuse.
int validade_antimicrobiano(std::string_view corpo);

// A quantity in figures that a special-control sheet must also carry in words.
struct QuantidadeSemExtenso {
    int linha = 0;       // of the body as typed, from 1
    std::string trecho;  // the figures and their unit, as typed: "30 comprimidos"
    bool extenso_errado; // words are there but say another number: "31 (trinta) comprimidos"
    bool operator==(const QuantidadeSemExtenso&) const = default;
};

// The quantities of the body written in figures without their words, in body order. A
// quantity is a whole number followed by a dispensing unit (caixa, frasco, ampola, comprimido,
// cápsula, drágea, envelope, sachê, adesivo, unidade, bisnaga, tubo, caneta, cartela, seringa,
// supositório, óvulo, flaconete, blister, pote, refil, and "cx", "cp", "amp", "fr" …), that is
// not posology: a number after a verb such as "tomar", "aplicar" or "usar" on its line is a
// dose. It has its words when they follow it in parentheses ("30 (trinta) comprimidos") or
// when the figures are themselves in parentheses after the words ("trinta (30) comprimidos").
std::vector<QuantidadeSemExtenso> quantidades_sem_extenso(std::string_view corpo);

} // namespace medifolha::documento
