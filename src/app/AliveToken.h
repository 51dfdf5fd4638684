#pragma once

#include <atomic>
#include <memory>

/*  Lets a posted call find out whether the object that posted it still
    exists, without holding the object itself.

    The owner keeps an AliveToken as a member and calls invalidate() first
    thing in its destructor (the member's own destructor does it too, later).
    A call posted to the message thread captures watch() and checks isAlive()
    before touching the owner:

        MessageManager::callAsync ([this, alive = aliveToken.watch()]
        {
            if (alive.isAlive())
                applyResult();
        });

    The owner dies on the message thread and the check runs there, so a true
    answer holds for the rest of that call. watch() may be taken on any thread
    but the audio thread (it copies a shared pointer).
*/
namespace vn
{
class AliveToken
{
public:
    /** A copyable view of the token, for posted calls. */
    class Watch
    {
    public:
        Watch() = default;

        /** False once the owner has invalidated its token (or for a Watch
            made by default). */
        bool isAlive() const noexcept   { return flag != nullptr && flag->load(); }

    private:
        friend class AliveToken;
        explicit Watch (std::shared_ptr<const std::atomic<bool>> f) : flag (std::move (f)) {}

        std::shared_ptr<const std::atomic<bool>> flag;
    };

    AliveToken() = default;
    ~AliveToken()                       { invalidate(); }

    /** Every Watch taken from this token now answers false. */
    void invalidate() noexcept          { flag->store (false); }

    /** True until invalidate(). */
    bool isAlive() const noexcept       { return flag->load(); }

    Watch watch() const                 { return Watch (flag); }

private:
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>> (true);

    AliveToken (const AliveToken&) = delete;
    AliveToken& operator= (const AliveToken&) = delete;
};
}
