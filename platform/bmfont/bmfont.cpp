#include "platform/bmfont/bmfont.h"
