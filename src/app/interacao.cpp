#include "app/interacao.h"
