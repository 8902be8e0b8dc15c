#include "settings/configuracoes.h"
