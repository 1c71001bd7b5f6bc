/*
 * Runs the body on a detached std::thread and turns a std::system_error from starting it into
 * false.
 */
#include "platform/detached.h"

#include <system_error>
#include <thread>

bool PlatStartDetachedThread(std::function<void()> fnBody)
{
    try {
        std::thread(std::move(fnBody)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
