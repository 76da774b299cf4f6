#!/usr/bin/python3
"""python3-vobject as a peer of bench/vcard_compare.sh.

  vobject_vcard_peer.py read <cards.vcf>
      parses every card of the file (each property's value decoded) and prints
      "read <cards> <seconds> <cpu seconds>" and "maxrss <KiB>";
  vobject_vcard_peer.py write <n> <out.vcf>
      writes n simple cards (no photos) of its own making: names, two typed
      phone numbers, an e-mail address, an address, organisation, title, a
      note with commas and two categories;
  vobject_vcard_peer.py save <card.vcf> <out.vcf>
      saves one card with its middle phone number changed, as an address book
      saves an edited contact: the card read and parsed, the number set, the
      card serialized, written to out.vcf and synced to the disk; prints
      "save <phone numbers> <seconds> <cpu seconds>" and "maxrss <KiB>"
      (bench/card_save_compare.sh)."""
import os
import resource
import sys
import time

import vobject


def read(path):
    start, cpu = time.monotonic(), time.process_time()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    cards = 0
    for card in vobject.readComponents(text, allowQP=True):
        for child in card.getChildren():
            child.value  # decoded on access
        cards += 1
    wall, cpu = time.monotonic() - start, time.process_time() - cpu
    print("read %d %.6f %.6f" % (cards, wall, cpu))
    print("maxrss %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


def write(count, path):
    given = ["Åse", "Raru", "Ola", "Maria", "Jürgen", "Ann", "Kenji", "Léa"]
    family = ["Ødegård", "Vavu", "Berg", "García", "Müller", "Lee", "Sato", "Dubois"]
    with open(path, "w", encoding="utf-8") as out:
        for i in range(count):
            c = vobject.vCard()
            g, f = given[i % len(given)], family[(i // len(given)) % len(family)]
            c.add("n").value = vobject.vcard.Name(family=f, given=g)
            c.add("fn").value = "%s %s" % (g, f)
            t = c.add("tel")
            t.value = "+47 22 %02d %02d %02d" % (i % 100, (i // 100) % 100, (i // 10000) % 100)
            t.type_param = "HOME,VOICE"
            t = c.add("tel")
            t.value = "+47 900 %05d" % (i % 100000)
            t.type_param = "CELL"
            e = c.add("email")
            e.value = "%s.%d@example.org" % (g.lower(), i)
            e.type_param = "INTERNET,HOME"
            a = c.add("adr")
            a.value = vobject.vcard.Address(street="Storgata %d" % (i % 200 + 1), city="Oslo",
                                            code="%04d" % (i % 10000), country="Norway")
            a.type_param = "HOME"
            c.add("org").value = ["Nordic Tools", "Sales"]
            c.add("title").value = "Engineer"
            c.add("note").value = "Met at the fair, %d; likes tea, cake" % (1990 + i % 30)
            c.add("categories").value = ["Friends", "Smith, Jones & Co"]
            out.write(c.serialize())


def save(path, out_path):
    start, cpu = time.monotonic(), time.process_time()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    card = vobject.readOne(text, allowQP=True)
    tels = card.contents.get("tel", [])
    tels[len(tels) // 2].value = "+1 555 0000"
    data = card.serialize()
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    wall, cpu = time.monotonic() - start, time.process_time() - cpu
    print("save %d %.6f %.6f" % (len(tels), wall, cpu))
    print("maxrss %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    elif sys.argv[1] == "save":
        save(sys.argv[2], sys.argv[3])
    else:
        write(int(sys.argv[2]), sys.argv[3])
