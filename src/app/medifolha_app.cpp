#include "app/medifolha_app.h"
