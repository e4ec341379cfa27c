#pragma once
// A self-signed certificate for the page's HTTPS tests, made by openssl in the test's home.
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <filesystem>
#include <optional>

namespace webtest {

// For 127.0.0.1 and, where there is one, this computer's other address: cert.pem and key.pem in
// home; empty when it cannot be made.
inline QList<QSslCertificate> MakeCertificate(const std::filesystem::path& home,
                                              const std::optional<QHostAddress>& other = std::nullopt) {
    const QString strOpenssl = QStandardPaths::findExecutable("openssl");
    if (strOpenssl.isEmpty())
        return {};
    QString strNames = "subjectAltName=IP:127.0.0.1";
    if (other)
        strNames += ",IP:" + other->toString();
    QProcess openssl;
    openssl.start(strOpenssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-days", "2", "-subj", "/CN=vantrel-test", "-addext", strNames,
                               "-keyout", QString::fromStdString((home / "key.pem").string()), "-out",
                               QString::fromStdString((home / "cert.pem").string())});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return QSslCertificate::fromPath(QString::fromStdString((home / "cert.pem").string()));
}

} // namespace webtest
