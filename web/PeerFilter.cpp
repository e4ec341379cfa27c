/*
 * Parses a list of addresses and networks and tests a peer against each in turn. A single address
 * is stored as a network with the full prefix length, so matching and printing handle one kind of
 * entry.
 */
#include "PeerFilter.h"

#include <QStringList>

Result<CWebAllowList> CWebAllowList::Parse(const QString& strList) {
    CWebAllowList list;
    for (const QString& strItem : strList.split(',', Qt::SkipEmptyParts)) {
        const QString str = strItem.trimmed();
        if (str.isEmpty())
            continue;
        QPair<QHostAddress, int> network;
        if (str.contains('/')) {
            network = QHostAddress::parseSubnet(str);
            // parseSubnet reports failure as a null address.
            if (network.first.isNull())
                return Result<CWebAllowList>::Fail("not a network: \"" + str.toStdString() + "\"");
        } else {
            QHostAddress address;
            if (!address.setAddress(str))
                return Result<CWebAllowList>::Fail("not an IP address: \"" + str.toStdString() + "\"");
            network = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        list.m_networks.append(network);
    }
    return list;
}

bool CWebAllowList::Allows(const QHostAddress& peer) const {
    if (m_networks.isEmpty())
        return true;
    QHostAddress address = peer;
    bool bMapped = false;
    if (const quint32 nV4 = peer.toIPv4Address(&bMapped); bMapped)
        address = QHostAddress(nV4);
    for (const auto& [network, nPrefix] : m_networks)
        if (address.isInSubnet(network, nPrefix))
            return true;
    return false;
}

QString CWebAllowList::Text() const {
    QStringList items;
    for (const auto& [network, nPrefix] : m_networks)
        items << network.toString() + '/' + QString::number(nPrefix);
    return items.isEmpty() ? QStringLiteral("anyone") : items.join(", ");
}
