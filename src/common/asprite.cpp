#include "src/common/asprite.h"
