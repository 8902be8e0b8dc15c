#include "app/traducao.h"
