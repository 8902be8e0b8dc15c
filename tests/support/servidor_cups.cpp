#include "support/servidor_cups.h"
