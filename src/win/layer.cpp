#include "win/layer.h"

namespace dorvo::win {

Layer::Layer(LoopBackend& loop, Desktop& desktop, Engine& engine, Shell& shell, Timers& timers)
    : shell_(shell), tasks_(loop), windows_(tasks_, desktop), web_(tasks_, engine, timers, std::string(kAppOrigin)) {}

}  // namespace dorvo::win
