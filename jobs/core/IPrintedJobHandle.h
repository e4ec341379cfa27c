#pragma once
// The printed-job history as the print run sees it.
#include <string>

struct PrintedJobRecord {
    std::string strFile;
    std::string strStartTime;  // "%Y%m%d, %H:%M:%S"
    std::string strFinishTime; // "%Y%m%d,%H:%M:%S"
    int nCount = 0;
};

class IPrintedJobHandle {
public:
    virtual ~IPrintedJobHandle() = default;
    virtual void AddPrintedJob(const PrintedJobRecord& record) = 0;
};
