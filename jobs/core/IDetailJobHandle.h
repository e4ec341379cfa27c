#pragma once
// The details panel as the queue sees it.

class IDetailJobHandle {
public:
    virtual ~IDetailJobHandle() = default;
    virtual void ShowDetailText(const char* pszText) = 0; // null clears
};
