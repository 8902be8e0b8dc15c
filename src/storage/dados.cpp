#include "storage/dados.h"
