"""Builds animated sprite data (images / modules / frames / anim JSON) from frame pictures.

Every frame picture is trimmed to its opaque pixels, identical pictures share one module, and
the modules are shelf-packed into one sheet image.  The sprite origin of a frame is the pixel
given as `origin` when the frame is added; modules are placed relative to it.
"""
import json

from PIL import Image


class SpriteBuilder:
    def __init__(self, res_image_path, sheet_width=256, pad=1):
        self.res_image_path = res_image_path  # stored as given, e.g. "res/images/role/hero.png"
        self.sheet_width = sheet_width
        self.pad = pad
        self.modules = []        # (picture, name)
        self.module_keys = {}    # picture bytes -> module index
        self.frames = {}         # frame id -> list of placements
        self.anims = {}
        self.frame_count = 0
        self._blank_mid = None

    @staticmethod
    def mid(index):
        return f"0x{index + 1:04X}"

    def _module(self, pic, name):
        key = (pic.size, pic.tobytes())
        if key in self.module_keys:
            return self.mid(self.module_keys[key])
        self.modules.append((pic, name))
        self.module_keys[key] = len(self.modules) - 1
        return self.mid(len(self.modules) - 1)

    def add_frame(self, img, origin, name=None, parts=None):
        """Adds one frame.  img: RGBA picture; origin: its pixel that is the sprite's (0, 0).

        parts: optional list of (picture, origin) pairs composed in order instead of img.
        Returns the frame id.
        """
        fid = f"0x{0x1000 + self.frame_count + 1:04X}"
        self.frame_count += 1
        placements = []
        for pic, org in (parts or [(img, origin)]):
            box = pic.getchannel("A").getbbox()
            if box is None:
                continue
            crop = pic.crop(box)
            mid = self._module(crop, name)
            placements.append({"mid": mid, "x": box[0] - org[0], "y": box[1] - org[1]})
        if not placements:
            placements.append({"mid": self.blank_module(), "x": 0, "y": 0})
        self.frames[fid] = placements
        return fid

    def blank_module(self):
        """A 1 x 1 transparent module: frames that must show nothing still place something."""
        if self._blank_mid is None:
            self._blank_mid = self._module(Image.new("RGBA", (1, 1), (0, 0, 0, 0)), "blank")
        return self._blank_mid

    def add_anim(self, name, steps):
        """steps: list of (frame id, ticks) or (frame id, ticks, x, y) or with a flag as 5th item."""
        out = []
        for s in steps:
            rec = {"fid": s[0], "t": s[1], "x": s[2] if len(s) > 2 else 0, "y": s[3] if len(s) > 3 else 0}
            if len(s) > 4 and s[4]:
                rec["flag"] = s[4]
            out.append(rec)
        self.anims[name] = out

    def _pack(self):
        order = sorted(range(len(self.modules)), key=lambda i: -self.modules[i][0].height)
        x = y = self.pad
        shelf_h = 0
        pos = {}
        for i in order:
            pic = self.modules[i][0]
            if x + pic.width + self.pad > self.sheet_width:
                x = self.pad
                y += shelf_h + self.pad
                shelf_h = 0
            pos[i] = (x, y)
            x += pic.width + self.pad
            shelf_h = max(shelf_h, pic.height)
        height = y + shelf_h + self.pad
        return pos, height

    def save(self, png_file, jsn_file):
        pos, height = self._pack()
        sheet = Image.new("RGBA", (self.sheet_width, height), (0, 0, 0, 0))
        modules = {}
        for i, (pic, name) in enumerate(self.modules):
            x, y = pos[i]
            sheet.paste(pic, (x, y))
            rec = {"id": self.mid(i), "imageId": 1, "x": x, "y": y, "width": pic.width, "height": pic.height}
            if name:
                rec["name"] = f"{name}_{i + 1}" if name != "blank" else "blank"
            modules[self.mid(i)] = rec
        sheet.save(png_file)
        data = {
            "images": [{"filename": self.res_image_path, "w": self.sheet_width, "h": height}],
            "modules": modules,
            "frames": self.frames,
            "anim": self.anims,
        }
        with open(jsn_file, "w", encoding="utf-8", newline="\n") as f:
            json.dump(data, f, separators=(",", ":"))
            f.write("\n")
        return sheet
