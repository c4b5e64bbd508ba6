// The listed-item record holds no code; this unit only anchors its header in the library.
#include "common/clsQBShellItem.h"
