#pragma once
// The page's HTTPS: a certificate (with its chain) and its private key from PEM files, as Qt's
// TLS backend takes them; refused with the reason when either cannot be used.
#include <QSslConfiguration>
#include <QString>

#include "Result.h"

Result<QSslConfiguration> LoadTlsConfiguration(const QString& strCertificatePath, const QString& strKeyPath);
