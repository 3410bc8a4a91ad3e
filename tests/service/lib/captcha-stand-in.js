// Stand-in for the captcha provider's script (reCAPTCHA v2, explicit rendering), served by the fake
// service at /recaptcha/api.js. Like the real one it is ready only a while after it has loaded; its
// challenge is one button that hands the widget's callback a new response token on each press, and it
// writes the options it was given onto that button.
(() => {
  setTimeout(() => {
    let issued = 0;
    window.grecaptcha = {
      render(container, options) {
        const button = document.createElement('button');
        button.type = 'button';
        button.id = 'stand-in-challenge';
        button.textContent = "I'm not a robot";
        button.dataset.sitekey = String(options.sitekey);
        button.dataset.theme = String(options.theme);
        button.dataset.size = String(options.size);
        button.addEventListener('click', () => options.callback(`stand-in-token-${++issued}`));
        container.appendChild(button);
        return 0;
      },
    };
  }, 700);
})();
