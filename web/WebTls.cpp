/*
 * Builds the TLS configuration for the page's HTTPS from two PEM files. It checks for TLS support,
 * then reads the certificate chain, then the key, and stops at the first failure with a message
 * that names the file. Only a key file open to other users is tolerated, with a warning in the
 * log.
 */
#include "WebTls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <sys/stat.h>

#include "Log.h"

Result<QSslConfiguration> LoadTlsConfiguration(const QString& strCertificatePath, const QString& strKeyPath) {
    using R = Result<QSslConfiguration>;
    if (!QSslSocket::supportsSsl())
        return R::Fail("this system has no TLS library for Qt (libssl)");
    QFile certificateFile(strCertificatePath);
    if (!certificateFile.open(QIODevice::ReadOnly))
        return R::Fail("cannot read the certificate " + strCertificatePath.toStdString() + ": " +
                       certificateFile.errorString().toStdString());
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        return R::Fail(strCertificatePath.toStdString() + " holds no PEM certificate");
    QFile keyFile(strKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return R::Fail("cannot read the private key " + strKeyPath.toStdString() + ": " +
                       keyFile.errorString().toStdString());
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the data does not fit it, so each is
    // tried until one reads the key. No passphrase is passed, so an encrypted key stays null.
    for (QSsl::KeyAlgorithm eAlgorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        key = QSslKey(pem, eAlgorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return R::Fail(strKeyPath.toStdString() + " holds no PEM private key the console can read (one "
                                                  "without a passphrase)");
    struct stat st {};
    // 077 covers the group's and others' permissions: mode 0640 leaves 040 and warns, 0600 leaves
    // 0. If stat fails, the check is skipped.
    if (::stat(strKeyPath.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & 077) != 0)
        LogWarning("web", "the private key " + strKeyPath.toStdString() +
                              " can be read by other users of this computer (chmod 600 it)");
    // A copy: the process-wide default stays as it was for other connections.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The chain keeps the file's order, and the server's own certificate has to come first in it.
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // browsers bring no certificate
    // Clients that offer nothing newer than TLS 1.1 fail the handshake.
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}
