#pragma once
// Whom the status page answers. The page's list is its own: viewers are not senders.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include "Result.h"

class IPeerFilter {
public:
    virtual ~IPeerFilter() = default;
    virtual bool Allows(const QHostAddress& peer) const = 0;
};

// AllowFrom=: addresses and CIDR networks ("192.168.1.7, 10.0.0.0/8, fd00::/8") separated by
// commas; empty allows anyone. An IPv4-mapped IPv6 peer is matched as IPv4.
class CWebAllowList : public IPeerFilter {
public:
    static Result<CWebAllowList> Parse(const QString& strList);
    bool AllowsAnyone() const { return m_networks.isEmpty(); }
    bool Allows(const QHostAddress& peer) const override;
    QString Text() const;

private:
    QList<QPair<QHostAddress, int>> m_networks;
};
