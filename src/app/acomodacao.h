#pragma once
// How the form's column fits the left pane's height. In order, as the pane gets shorter: the
// column as built with the body at its full lines; the seldom-used parts smaller (the top on
// one line, the commands shorter, the settings a small button); the commands at the pane's
// foot under the scrolling form, the prescriber's rows under the body scrolled away and the
// body filling what is left below the patient's rows; last, the body down to its fewest lines.

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace medifolha {

class Cabecalho;
class Formulario;
class LinhaComandos;

struct Coluna {
    QWidget* painel;      // the left pane
    QScrollArea* rolagem; // the scrolling form, which holds `coluna`
    QVBoxLayout* coluna;  // the header, the form, then the commands while they fit
    QWidget* base;        // the pane's foot, holding the commands when they do not
    Cabecalho* cabecalho;
    Formulario* formulario;
    LinhaComandos* comandos;
};

// Fits the column to the pane's height as it is now.
void acomodar(const Coluna& c);
// Whether the commands stand at the pane's foot rather than in the column.
bool comandos_na_base(const Coluna& c);

} // namespace medifolha
