#!/usr/bin/env python3
"""Reads the installed menu entry as a desktop would: the .desktop file, the
program it starts, the icon it names in the hicolor theme, and the AppStream
metadata that belongs to it.

    check-installed-entry.py DESKTOP_ID [DOCS_DIR]

DOCS_DIR (the source's docs/) is where the screenshots named in the metadata
must exist. Exit status 0 when every check passes.
"""
import configparser
import os
import shutil
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

PREFIX = "/usr/share"
DESKTOP_ID = ""
DOCS_DIR = ""


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class InstalledEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.path.join(PREFIX, "applications", DESKTOP_ID + ".desktop")
        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str  # keys are case-sensitive
        with open(cls.path, encoding="utf-8") as f:
            parser.read_file(f)
        cls.entry = parser["Desktop Entry"]

    def test_starts_the_installed_program(self):
        program = self.entry["Exec"].split()[0]
        found = shutil.which(program, path="/usr/bin")
        self.assertIsNotNone(found, f"Exec={program} is not in /usr/bin")
        self.assertTrue(os.access(found, os.X_OK))
        self.assertEqual(self.entry.get("Terminal"), "false")

    def test_menu_placement_and_names(self):
        categories = set(filter(None, self.entry["Categories"].split(";")))
        self.assertLessEqual({"Network", "Utility"}, categories)
        self.assertEqual(self.entry["Type"], "Application")
        self.assertEqual(self.entry["GenericName"], "Loudspeaker Firmware Updater")

    def test_icon_resolves_in_hicolor_at_every_size(self):
        name = self.entry["Icon"]
        self.assertFalse(os.path.isabs(name), "a theme icon is named, not a path")
        theme = os.path.join(PREFIX, "icons", "hicolor")
        svg = os.path.join(theme, "scalable", "apps", name + ".svg")
        self.assertEqual(ET.parse(svg).getroot().tag, "{http://www.w3.org/2000/svg}svg")
        sizes = []
        for folder in sorted(os.listdir(theme)):
            png = os.path.join(theme, folder, "apps", name + ".png")
            if not os.path.exists(png):
                continue
            with self.subTest(png=png):
                side = int(folder.split("x")[0])
                self.assertEqual(folder, f"{side}x{side}")
                self.assertEqual(png_size(png), (side, side))
                sizes.append(side)
        # The sizes menus and docks ask for.
        self.assertLessEqual({16, 24, 32, 48, 64, 128, 256}, set(sizes))

    def test_metainfo_belongs_to_the_entry(self):
        path = os.path.join(PREFIX, "metainfo", DESKTOP_ID + ".metainfo.xml")
        root = ET.parse(path).getroot()
        self.assertEqual(root.findtext("id"), DESKTOP_ID)
        self.assertEqual(root.find("launchable").text, DESKTOP_ID + ".desktop")
        self.assertEqual(root.findtext("name"), self.entry["Name"])
        binaries = {b.text for b in root.iter("binary")}
        self.assertIn(self.entry["Exec"].split()[0], binaries)
        images = [i.text for i in root.iter("image")]
        self.assertTrue(images, "no screenshots")
        for url in images:
            with self.subTest(url=url):
                self.assertTrue(url.startswith("https://"))
                if DOCS_DIR:
                    self.assertTrue(os.path.exists(os.path.join(DOCS_DIR, os.path.basename(url))),
                                    f"{os.path.basename(url)} is not in docs/")


if __name__ == "__main__":
    DESKTOP_ID = sys.argv[1]
    DOCS_DIR = sys.argv[2] if len(sys.argv) > 2 else ""
    sys.exit(0 if unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result.wasSuccessful()
             else 1)
