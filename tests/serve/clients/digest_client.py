"""A dataselect client that logs in as ObsPy's Client(user=..., password=...)
does: Python's urllib.request with an HTTPDigestAuthHandler. Writes the body
to OUT and prints the status (the error's status when refused).

Usage: digest_client.py URL USER PASSWORD OUT [CAFILE]
"""
import ssl
import sys
import urllib.error
import urllib.request

url, user, password, out = sys.argv[1:5]
cafile = sys.argv[5] if len(sys.argv) > 5 else None

passwords = urllib.request.HTTPPasswordMgrWithDefaultRealm()
passwords.add_password(None, url, user, password)
handlers = [urllib.request.HTTPDigestAuthHandler(passwords)]
if cafile:
    handlers.append(urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=cafile)))
opener = urllib.request.build_opener(*handlers)
try:
    with opener.open(url, timeout=30) as answer:
        body = answer.read()
        status = answer.status
except urllib.error.HTTPError as error:
    # After its last try urllib raises an error of its own, without a body.
    body = (error.read() if error.fp else b"") or b""
    status = error.code
with open(out, "wb") as file:
    file.write(body)
print(status)
