#include "driver/animation.h"

bool WriteAnimation(const std::string&, const std::vector<engine::TraceEvent>&, std::uint32_t,
                    std::uint32_t, double, std::string& error) {
    error = "animations are not made yet";
    return false;
}
