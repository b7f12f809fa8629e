#pragma once
// A stored text field of fixed width (terminator included): longer values are cut to fit.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstring>

template <int N> class FixedText
{
    static_assert(N > 1);

public:
    FixedText() { m_data.fill('\0'); }
    FixedText(QByteArrayView v) { assign(v); }

    void assign(QByteArrayView v)
    {
        m_data.fill('\0');
        // An empty view may hold no data at all; memchr and memcpy must not see its null pointer.
        if (v.isEmpty())
            return;
        qsizetype n = v.size() < N - 1 ? v.size() : N - 1;
        // A NUL inside the value ends it, as it would in the stored field.
        const void* nul = std::memchr(v.data(), '\0', static_cast<size_t>(n));
        if (nul)
            n = static_cast<const char*>(nul) - v.data();
        std::memcpy(m_data.data(), v.data(), static_cast<size_t>(n));
    }
    FixedText& operator=(QByteArrayView v)
    {
        assign(v);
        return *this;
    }

    static constexpr int capacity() { return N; }
    const char* c_str() const { return m_data.data(); }
    qsizetype size() const { return static_cast<qsizetype>(std::strlen(m_data.data())); }
    bool isEmpty() const { return m_data[0] == '\0'; }
    QByteArrayView view() const { return QByteArrayView(m_data.data(), size()); }
    QByteArray bytes() const { return QByteArray(m_data.data(), size()); }
    QString text() const { return QString::fromLatin1(m_data.data(), size()); }
    bool startsWith(QByteArrayView p) const { return view().startsWith(p); }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, QByteArrayView b) { return a.view() == b; }

private:
    std::array<char, N> m_data;
};
