// The plug-ins' protocol doors: no exception crosses the C linkage.
#pragma once

namespace zaro_guard {

// Runs f; an exception from below (out of memory) gives the fallback.
template <class R, class F>
R guarded(R fallback, F f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

}  // namespace zaro_guard
