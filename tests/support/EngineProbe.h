// The link under an engine, for the tests that watch or drive the port itself (its
// state, its line time); front ends have no such access.
#pragma once

#include "operations/Engine.h"

namespace vedla {

class EngineProbe {
  public:
    static Link &LineOf(Engine &engine) { return engine.link_; }
};

}  // namespace vedla
