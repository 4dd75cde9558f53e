#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The envelope {"code", "msg", "data"} around every shop API reply, taken apart.
struct ResponseEnvelope
{
    enum class Kind {
        InvalidJson, // not JSON at all
        NotAnObject, // valid JSON whose top level is no object
        Success,     // "code" is the number 20000
        Failure,     // any other "code"
    };

    Kind kind = Kind::InvalidJson;
    // "data" on success, the whole top-level object on failure, empty otherwise:
    // handlings read their keys from whatever this holds.
    QJsonObject payload;
    // "msg", read only on failure.
    QString message;

    static constexpr int SuccessCode = 20000;

    static ResponseEnvelope parse(const QByteArray& body);
};
