// CZentrixSim, motion: manual moves, homing, trims, feeds and the machine tests.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "SimClock.h"
#include "SimMachine.h"
#include "ZentrixState.h"

// No thread drives a move: its position follows from the clock whenever a call asks. A move past
// its limit is finished as of m_tMoveLimit, not now, so a late query adds no distance. Callers
// hold m_mutex and run this before they use motion state.
void CZentrixSim::UpdateMotionLocked(Clock::time_point now) {
    if (m_bMoving && now >= m_tMoveLimit)
        FinishMoveLocked(m_tMoveLimit);
}

// Signed by direction: 2 s at 100 mm/s with 10 steps per mm gives -2000 for a move left or up. The
// limit is not checked here, so now must not lie past it.
long long CZentrixSim::LiveStepsLocked(Clock::time_point now) {
    const double dMm = m_dMoveSpeed * SecondsOf(now - m_tMoveStart);
    return std::llround(m_dMoveDirection * dMm * m_config.dStepsPerMm);
}

// Turns the elapsed time into a resting position and final counts. A vertical move leaves the
// carriage position alone, and m_nMoveBit stays set in both cases.
void CZentrixSim::FinishMoveLocked(Clock::time_point t) {
    if (!m_bMoving)
        return;
    const double dMm = m_dMoveSpeed * SecondsOf(t - m_tMoveStart);
    if (m_bMoveHorizontal)
        m_dCarriageMm =
            std::clamp(m_dMoveStartMm + m_dMoveDirection * dMm, 0.0, m_config.dMachineLengthM * 1000);
    // Counts pinned by SetMotorCounts outlive the end of the move.
    if (!m_bCountsFixed)
        m_nSteps = m_nPulses = LiveStepsLocked(t);
    m_bMoving = false;
}

int CZentrixSim::StartMove(int nBit) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff)
        return 0;
    const auto now = Clock::now();
    // The order matters: a move already past its limit ends there first, which makes the second
    // call a no-op.
    UpdateMotionLocked(now);
    FinishMoveLocked(now); // a new direction replaces the running move
    m_nMoveBit = unsigned(nBit);
    m_bMoveHorizontal = nBit == zentrix::kFlagMovingLeft || nBit == zentrix::kFlagMovingRight;
    m_dMoveDirection = (nBit == zentrix::kFlagMovingLeft || nBit == zentrix::kFlagMovingUp) ? -1 : 1;
    m_dMoveStartMm = m_dCarriageMm;
    m_tMoveStart = now;
    double dSeconds = m_config.dFeedLimitSeconds;
    if (m_bMoveHorizontal) {
        m_dMoveSpeed = m_config.dJogSpeedMmPerS;
        // With a 2000 mm machine and the carriage at 500 mm, there is room for 500 mm to the left
        // and 1500 mm to the right. At 250 mm/s the limit falls after 2 s or 6 s.
        const double dRoom =
            m_dMoveDirection < 0 ? m_dCarriageMm : m_config.dMachineLengthM * 1000 - m_dCarriageMm;
        dSeconds = std::max(0.0, dRoom) / m_dMoveSpeed;
    } else {
        m_dMoveSpeed = m_config.dFeedSpeedMmPerS;
    }
    m_tMoveLimit = now + DurationOf(dSeconds);
    // Each move counts from zero, and starting one also releases pinned counts.
    m_nSteps = m_nPulses = 0;
    m_bCountsFixed = false;
    m_bMoving = true;
    return 1;
}

// Succeeds even if nothing moves, because the state bit of a move that has reached its limit still
// has to be cleared.
int CZentrixSim::StopMove() {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now);
    m_nMoveBit = 0;
    return 1;
}

int CZentrixSim::IsMoving() {
    std::lock_guard lock(m_mutex);
    UpdateMotionLocked(Clock::now());
    return m_bMoving ? 1 : 0;
}

// Ends the movement but keeps m_nMoveBit, as reaching the limit does. Returns 0 if the limit was
// reached before the call.
int CZentrixSim::EndMove() {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    if (!m_bMoving)
        return 0;
    FinishMoveLocked(now);
    return 1;
}

int CZentrixSim::StepsCount() {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    // Pinned counts take precedence over the live ones, even during a move.
    if (m_bMoving && !m_bCountsFixed)
        return int(std::clamp<long long>(LiveStepsLocked(now), INT32_MIN, INT32_MAX));
    return int(std::clamp<long long>(m_nSteps, INT32_MIN, INT32_MAX));
}

int CZentrixSim::PulseCount() {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    if (m_bMoving && !m_bCountsFixed)
        return int(std::clamp<long long>(LiveStepsLocked(now), INT32_MIN, INT32_MAX));
    return int(std::clamp<long long>(m_nPulses, INT32_MIN, INT32_MAX));
}

void CZentrixSim::SetMotorCounts(int nSteps, int nPulses) {
    std::lock_guard lock(m_mutex);
    m_nSteps = nSteps;
    m_nPulses = nPulses;
    m_bCountsFixed = true;
}

int CZentrixSim::ResetToZero() {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now);
    m_nMoveBit = 0;
    const double dMm = m_dCarriageMm;
    ++m_nBlockingCalls;
    // The carriage position changes only after a full wait, so an interrupted homing leaves it as
    // it was.
    const bool bDone = SleepLocked(lock, dMm / m_config.dHomeSpeedMmPerS);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (!bDone)
        return 0;
    m_dCarriageMm = 0;
    // Homing counts backwards: from 300 mm at 10 steps per mm it leaves -3000.
    m_nSteps = m_nPulses = std::llround(-dMm * m_config.dStepsPerMm);
    m_bCountsFixed = false;
    return 1;
}

int CZentrixSim::Trim(bool bHorizontal, int nDelta) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    int& nTrim = bHorizontal ? m_nHorzTrim : m_nVertTrim;
    // The sum is formed in 64 bits so that it cannot overflow before it is clamped.
    nTrim = int(std::clamp<long long>(static_cast<long long>(nTrim) + nDelta, INT32_MIN, INT32_MAX));
    return 1;
}

int CZentrixSim::TestLength() {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting)
        return 0;
    const auto now = Clock::now();
    UpdateMotionLocked(now);
    FinishMoveLocked(now);
    m_nMoveBit = 0;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, m_config.dLengthTestSeconds);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (bDone)
        m_dCarriageMm = 0; // across and back home
    return bDone ? 1 : 0;
}

int CZentrixSim::TestHorzMotor(int* pnFaultBits, int nCount) {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting || nCount < 1)
        return 0;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, m_config.dMotorTestRunSeconds);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (!bDone)
        return 0;
    // After FailHorzMotorTest(2, bits) two runs pass, the third fails and resets the counter to
    // -1, and later runs pass again. Refused or interrupted runs do not use up the countdown.
    if (m_nHorzTestPassesLeft > 0) {
        --m_nHorzTestPassesLeft;
    } else if (m_nHorzTestPassesLeft == 0) {
        m_nHorzTestPassesLeft = -1;
        if (pnFaultBits)
            *pnFaultBits |= m_nHorzTestFaultBits;
        return 0;
    }
    return 1;
}

void CZentrixSim::FailHorzMotorTest(int nPassingRuns, int nFaultBits) {
    std::lock_guard lock(m_mutex);
    // A negative count becomes 0, so the next run fails; -1 would mean that no failure is planned.
    m_nHorzTestPassesLeft = std::max(0, nPassingRuns);
    m_nHorzTestFaultBits = nFaultBits;
}

int CZentrixSim::FeedMedia(int nDistance) {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting)
        return 0;
    // 180 units are 25.4 mm. The sign is dropped for the duration only; the counts below keep it.
    // Converting to double first keeps the smallest int from overflowing.
    const double dMm = std::abs(double(nDistance)) * 25.4 / 180;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, dMm / m_config.dFeedSpeedMmPerS);
    --m_nBlockingCalls;
    m_cv.notify_all();
    if (!bDone)
        return 0;
    m_nLastFeed = nDistance;
    m_nSteps = m_nPulses = nDistance;
    m_bCountsFixed = false;
    return 1;
}
