#include "shell/shell_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE has to be used outside of any namespace, unnamed ones too.
static void InitAssets() { Q_INIT_RESOURCE(assets); }

namespace velmora {

void LoadShellResources() {
  static const bool loaded = (InitAssets(), true);
  (void)loaded;
}

}  // namespace velmora
