#pragma once
// The queue and its run belong to the thread that made them. Their mutators check it: a call
// from another thread would race the window and the status page, so it stops the program
// where it happened instead of corrupting the rows (on unless built with
// VANTREL_OWNER_CHECKS=OFF).
#include <thread>

class COwnerThreadCheck {
public:
    COwnerThreadCheck() : m_owner(std::this_thread::get_id()) {}
    // Aborts with the caller's name when called off the owner thread.
    void Verify(const char* pszWhere) const;
    bool IsOwner() const { return std::this_thread::get_id() == m_owner; }

private:
    std::thread::id m_owner;
};

#ifdef VANTREL_OWNER_CHECKS
#define VERIFY_OWNER(check) (check).Verify(__func__)
#else
#define VERIFY_OWNER(check) ((void)0)
#endif
