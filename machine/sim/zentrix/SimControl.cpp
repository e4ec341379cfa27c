// CZentrixSim, control: panel keys, the status record and the control socket's commands.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "SimClock.h"
#include "SimConfig.h"
#include "SimMachine.h"
#include "SimPrintLog.h"

// Hands out the oldest key first. 0 means that there is none, which is why PressKey drops a 0.
// While disconnected the queue is kept, so waiting keys come out after a reconnect unless a reset
// has cleared them.
int CZentrixSim::KeyDown() {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected || m_keys.empty())
        return 0;
    const int nKey = m_keys.front();
    m_keys.pop_front();
    return nKey;
}

void CZentrixSim::PressKey(int nKey) {
    std::lock_guard lock(m_mutex);
    if (nKey != 0)
        m_keys.push_back(nKey);
}

// Fills a local record under a single lock, so the fields belong to one moment. It answers while
// disconnected too, unlike KeyDown.
int CZentrixSim::GetStatus(ZxSimStatus* pStatus) {
    if (!pStatus)
        return 0;
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    ZxSimStatus s{};
    // Runs UpdateMotionLocked with the same time, so keep it ahead of the motion fields copied
    // below.
    s.nFlags = CurrentFlagLocked(now);
    s.bConnected = m_bConnected;
    s.bInkAlarm = m_bInkAlarm;
    s.bSwitchedOff = m_bSwitchedOff;
    s.bPrinting = m_bPrinting;
    s.bPaused = m_bPrinting && m_bPaused;
    s.bCleaning = m_bCleaning;
    s.bMoving = m_bMoving;
    s.nPendingKeys = int(m_keys.size());
    s.nSendLine = m_nSendLine;
    s.nRefusePauses = m_nRefusePauses;
    s.dLinesPerSecond = m_dLinesPerSecond;
    s.dCleaningSeconds = m_dCleaningSeconds;
    // During a horizontal move the position is worked out from the start and the time gone: from
    // 1600 mm, with direction -1 and speed 100, it is 1400 mm after 2 seconds. The clamp keeps it
    // on the machine, 0 to 3200 mm at the default length.
    s.dCarriageMm =
        m_bMoving && m_bMoveHorizontal
            ? std::clamp(m_dMoveStartMm + m_dMoveDirection * m_dMoveSpeed * SecondsOf(now - m_tMoveStart),
                         0.0, m_config.dMachineLengthM * 1000)
            : m_dCarriageMm;
    s.nPrints = m_nPrints;
    s.nCleanings = m_nCleanings;
    s.nPatterns = m_nPatterns;
    s.nPressure126Calls = m_nPressure126Calls;
    s.nHorzTrim = m_nHorzTrim;
    s.nVertTrim = m_nVertTrim;
    s.nLastFeed = m_nLastFeed;
    s.nUVLightNum = m_nUVLightNum;
    std::snprintf(s.szLastPattern, sizeof s.szLastPattern, "%s", m_strLastPattern.c_str());
    *pStatus = s;
    return 1;
}

// GetStatus takes m_mutex, so the caller must not hold it. The status and the last print are
// fetched one after the other, so a print that ends in between can show in one and not in the
// other.
std::string CZentrixSim::StatusText() {
    ZxSimStatus s{};
    (void)GetStatus(&s);
    ZxSimPrintRecord last{};
    const bool bLast = LastPrint(&last);
    char sz[1024];
    std::snprintf(sz, sizeof sz,
                  "connected=%d\nflags=0x%x\nprinting=%d\npaused=%d\nsend-line=%d\ncleaning=%d\nmoving=%d\n"
                  "ink-alarm=%d\nswitched-off=%d\npending-keys=%d\nrefuse-pause=%d\nlines-per-second=%g\n"
                  "cleaning-seconds=%g\ncarriage-mm=%.1f\nprints=%lld\n",
                  s.bConnected, unsigned(s.nFlags), s.bPrinting, s.bPaused, s.nSendLine, s.bCleaning,
                  s.bMoving, s.bInkAlarm, s.bSwitchedOff, s.nPendingKeys, s.nRefusePauses, s.dLinesPerSecond,
                  s.dCleaningSeconds, s.dCarriageMm, s.nPrints);
    std::string strText = sz;
    if (bLast) {
        std::snprintf(sz, sizeof sz, "last-print=%s lines=%lld bytes=%lld fnv1a64=%016llx\n",
                      ResultWord(last.nResult), last.nLines, last.nBytes, last.nHash);
        strText += sz;
        // Appended outside sz, so a long path is not cut by that buffer.
        strText += "last-print-path=" + EscapeField(last.szPath) + "\n";
    }
    return strText;
}

// Runs on the control server's thread and holds no lock itself, as the methods it calls take
// m_mutex. A reply starts with "ok" or "error:".
std::string CZentrixSim::HandleControlCommand(const std::string& strLine) {
    std::istringstream in(strLine);
    std::string strCommand, strArg, strExtra;
    in >> strCommand >> strArg >> strExtra;
    auto bad = [](const std::string& strWhy) { return "error: " + strWhy + "\n"; };
    // A third word is enough to refuse the line, as in "speed 10 20".
    if (!strExtra.empty())
        return bad("too many arguments");
    if (strCommand == "key") {
        int nKey = 0;
        if (!ini::ParseInt(strArg, nKey) || nKey <= 0 || nKey > 65535)
            return bad("key needs a key code from 1 to 65535");
        PressKey(nKey);
        return "ok\n";
    }
    // The key command has already returned above. A new command with an argument must be added to
    // this condition, or it is refused here.
    if (!strArg.empty() && strCommand != "ink-alarm" && strCommand != "speed")
        return bad(strCommand + " takes no argument");
    if (strCommand == "connect" || strCommand == "disconnect") {
        SetConnected(strCommand == "connect");
        return "ok\n";
    }
    if (strCommand == "ink-alarm") {
        if (strArg != "on" && strArg != "off")
            return bad("ink-alarm needs on or off");
        SetInkAlarm(strArg == "on");
        return "ok\n";
    }
    if (strCommand == "speed") {
        double d = 0;
        // SetLinesPerSecond has its own say: a number that parses can still be refused by it, with
        // the same reply.
        if (!ParseDouble(strArg, d) || !SetLinesPerSecond(d))
            return bad("speed needs a positive number of lines per second");
        return "ok\n";
    }
    if (strCommand == "refuse-pause") {
        RefuseNextPause();
        return "ok\n";
    }
    if (strCommand == "status")
        return "ok\n" + StatusText();
    // An empty line ends up here as well, because strCommand stays empty.
    return bad("unknown command '" + EscapeField(strCommand) + "'");
}
