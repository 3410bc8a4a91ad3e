// Global styles of the framed layouts: full-height document and the fixed background picture.
import GlobalStyles from "@mui/material/GlobalStyles";
import cityVirus from "@/assets/city-virus.jpg";

export function BackgroundStyles() {
  return (
    <GlobalStyles
      styles={{
        "html, body, #root": { height: "100%" },
        body: {
          overflowY: "hidden",
          backgroundImage: `url(${cityVirus})`,
          backgroundAttachment: "fixed",
          backgroundPosition: "center center",
          backgroundRepeat: "no-repeat",
          backgroundSize: "cover",
        },
      }}
    />
  );
}
