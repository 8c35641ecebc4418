// Test certificates made by the openssl command line: self-signed ones for
// given names, with an EC or RSA key, current or already expired.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// A UTC time `seconds` from now in the form openssl ca takes.
inline std::string ca_date(long long seconds) {
    time_t t = time(nullptr) + (time_t) seconds;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof(buf), "%Y%m%d%H%M%SZ", &tm);
    return buf;
}

// Makes dir/<name>.crt and dir/<name>.key: a self-signed certificate for
// the subject alternative names `san` with a key of `kind` ("ec": P-256,
// "rsa": 2048 bits). expired_days > 0: its validity ended that many days
// and an hour ago.
inline bool make_certificate(const std::string& dir, const std::string& name,
                             const std::string& kind, const std::string& san,
                             int expired_days = 0) {
    const std::string key_opts =
        kind == "rsa" ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:P-256";
    std::string cmd = "cd '" + dir + "' && ";
    if (expired_days <= 0) {
        cmd += "openssl req -x509 " + key_opts + " -nodes -keyout " + name + ".key -out " + name +
               ".crt -days 30 -subj /CN=" + name + " -addext subjectAltName=" + san;
    } else {
        // openssl req takes no dates in the past; openssl ca does.
        const long long day = 86400;
        cmd += "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=" + name +
               ".db\\nnew_certs_dir=.\\nserial=" + name +
               ".srl\\ndefault_md=sha256\\npolicy=p\\ncopy_extensions=copy\\nunique_subject=no\\n"
               "[p]\\ncommonName=supplied\\n' > " +
               name + ".cnf && : > " + name + ".db && echo 01 > " + name +
               ".srl && openssl req -new " + key_opts + " -nodes -keyout " + name + ".key -out " +
               name + ".csr -subj /CN=" + name + " -addext subjectAltName=" + san +
               " && openssl ca -batch -notext -config " + name + ".cnf -selfsign -keyfile " + name +
               ".key -in " + name + ".csr -out " + name + ".crt -startdate " +
               ca_date(-(expired_days + 30) * day) + " -enddate " +
               ca_date(-expired_days * day - 3600);
    }
    return system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}
