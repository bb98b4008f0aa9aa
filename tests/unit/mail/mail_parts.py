"""Parses one received mail with Python's email package: prints the text
part and the attachment's file name and content type as JSON lines, and
writes the decoded attachment to the given file."""

import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.compat32)
out = {"content_type": msg.get_content_type(), "boundary": msg.get_boundary(),
       "subject": msg["Subject"], "parts": []}
for part in msg.walk():
    if part.is_multipart():
        continue
    entry = {"type": part.get_content_type(), "filename": part.get_filename(),
             "encoding": part.get("Content-Transfer-Encoding")}
    if part.get_content_type() == "text/plain":
        entry["text"] = part.get_payload()
    else:
        data = part.get_payload(decode=True) or b""
        entry["size"] = len(data)
        with open(sys.argv[2], "wb") as f:
            f.write(data)
    out["parts"].append(entry)
print(json.dumps(out))
